#!/usr/bin/python3
"""A TCP proxy on 127.0.0.1 that holds back what passes by half a round trip
each way, as a link to a distant server would: a client that waits for each
answer pays the whole round trip per statement, one that sends ahead pays it
once.

    delay_proxy.py LISTEN_PORT TARGET_PORT RTT_MS [COUNT_FILE]

It listens on 127.0.0.1:LISTEN_PORT and forwards to 127.0.0.1:TARGET_PORT.
With COUNT_FILE it writes there, when it ends (SIGTERM), how many times the
client's data went out after a pause in which the server had answered: the
round trips that the client waited for.
"""

import asyncio
import signal
import sys
import time


class Counter:
    """Counts the client's sends that follow an answer of the server."""

    def __init__(self):
        self.round_trips = 0
        self.answered = True  # the client has not sent since the last answer

    def client_sent(self):
        if self.answered:
            self.round_trips += 1
            self.answered = False

    def server_sent(self):
        self.answered = True


async def pipe(reader, writer, delay, on_data):
    """Copies reader to writer, each chunk delay seconds after it came, in order."""
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        writer.close()

    task = asyncio.create_task(deliver())
    try:
        while True:
            data = await reader.read(1 << 16)
            if not data:
                break
            on_data()
            await queue.put((time.monotonic() + delay, data))
    except ConnectionError:
        pass
    await queue.put((0, None))
    try:
        await task
    except ConnectionError:
        pass


async def main():
    listen_port, target_port, rtt_ms = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    count_file = sys.argv[4] if len(sys.argv) > 4 else None
    one_way = rtt_ms / 2000.0
    counters = []

    async def handle(client_reader, client_writer):
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        counter = Counter()
        counters.append(counter)
        await asyncio.gather(
            pipe(client_reader, server_writer, one_way, counter.client_sent),
            pipe(server_reader, client_writer, one_way, counter.server_sent),
        )

    server = await asyncio.start_server(handle, "127.0.0.1", listen_port)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    async with server:
        await stop.wait()
    if count_file:
        with open(count_file, "w") as f:
            f.write("%d\n" % sum(c.round_trips for c in counters))


if __name__ == "__main__":
    asyncio.run(main())
