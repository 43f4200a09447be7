#include "data/Connection.h"

#include <algorithm>

#include "data/DataError.h"
#include "data/Dataset.h"

namespace k2 {

Connection::~Connection() {
    close();
    for (Dataset* d : std::vector<Dataset*>(datasets_)) d->setConnection(nullptr);
}

void Connection::setConnectionString(std::string text) {
    if (connected())
        throw programFault("The connection string cannot be changed while the connection is open.");
    connectionString_ = std::move(text);
}

void Connection::open() {
    if (connected()) return;
    std::unique_ptr<Backend> opened = openBackend(connectionString_);
    const std::lock_guard<std::mutex> lock(cancelMutex_);
    backend_ = std::move(opened);
}

void Connection::close() {
    if (!connected()) return;
    for (Dataset* d : std::vector<Dataset*>(datasets_)) d->close();
    if (inTransaction_) {
        inTransaction_ = false;
        try {
            backend_->rollback();
        } catch (const DataError&) {
            // The connection goes away either way; the transaction is undone by it.
        }
    }
    std::unique_ptr<Backend> closing;
    {
        // A cancel from another thread reaches it until here, never after.
        const std::lock_guard<std::mutex> lock(cancelMutex_);
        closing = std::move(backend_);
    }
}

void Connection::cancelStatement() noexcept {
    const std::lock_guard<std::mutex> lock(cancelMutex_);
    if (backend_) backend_->cancel();
}

Backend& Connection::backend() {
    open();
    return *backend_;
}

void Connection::beginTransaction() {
    backend().beginTransaction();
    inTransaction_ = true;
}

void Connection::commit() {
    try {
        backend().commit();
    } catch (const DeferredFailure&) {
        // A write sent ahead failed before the commit: the transaction is
        // still open, back at the savepoint of that work, and the work
        // before it can still be committed.
        throw;
    } catch (const DataError&) {
        // The transaction is over: the database refused it, or the
        // connection went with it. What a database keeps open after a
        // refused commit is undone, so that nothing of it is stored later.
        inTransaction_ = false;
        try {
            if (backend_) backend_->rollback();
        } catch (const DataError&) {
        }
        throw;
    }
    inTransaction_ = false;
}

void Connection::rollback() {
    if (!inTransaction_) return;
    inTransaction_ = false;
    if (backend_) backend_->rollback();
}

void Connection::attach(Dataset* dataset) {
    datasets_.push_back(dataset);
}

void Connection::detach(Dataset* dataset) {
    datasets_.erase(std::remove(datasets_.begin(), datasets_.end(), dataset), datasets_.end());
}

}  // namespace k2
