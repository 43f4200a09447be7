#include "data/Secrets.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace k2 {

namespace {

constexpr std::string_view kMask = "****";

struct Held {
    std::mutex mutex;
    // Longest first, so that a secret that contains another is replaced whole.
    std::vector<std::string> forms;
    std::vector<QString> qforms;
};

Held& held() {
    static Held* h = new Held;  // also for texts scrubbed while the program ends
    return *h;
}

std::atomic<bool> g_any{false};

void keepOutOfCoreFiles() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // A core file handed to a pipe or kept for root only is still written
    // for a non-dumpable process where the system says so; a core size of
    // 0 keeps that from happening too.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

void replaceAll(std::string& text, const std::string& secret) {
    for (size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + kMask.size())) {
        text.replace(at, secret.size(), kMask);
    }
}

}  // namespace

void holdSecret(std::string_view utf8) {
    if (utf8.empty()) return;
    Held& h = held();
    const std::lock_guard<std::mutex> lock(h.mutex);
    if (!g_any.exchange(true)) keepOutOfCoreFiles();
    if (std::find(h.forms.begin(), h.forms.end(), utf8) == h.forms.end())
        h.forms.emplace_back(utf8);
    const QString q = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    if (std::find(h.qforms.begin(), h.qforms.end(), q) == h.qforms.end()) h.qforms.push_back(q);
    const auto longerFirst = [](const auto& a, const auto& b) { return a.size() > b.size(); };
    std::stable_sort(h.forms.begin(), h.forms.end(), longerFirst);
    std::stable_sort(h.qforms.begin(), h.qforms.end(), longerFirst);
}

bool holdsSecrets() {
    return g_any.load();
}

std::string scrubSecrets(std::string text) {
    if (!g_any.load()) return text;
    Held& h = held();
    const std::lock_guard<std::mutex> lock(h.mutex);
    for (const std::string& secret : h.forms) replaceAll(text, secret);
    return text;
}

QString scrubSecrets(const QString& text) {
    if (!g_any.load()) return text;
    Held& h = held();
    const std::lock_guard<std::mutex> lock(h.mutex);
    QString out = text;
    for (const QString& secret : h.qforms) out.replace(secret, QString::fromLatin1(kMask));
    return out;
}

void forgetSecrets() {
    Held& h = held();
    const std::lock_guard<std::mutex> lock(h.mutex);
    h.forms.clear();
    h.qforms.clear();
    g_any = false;
}

void installMessageScrubber() {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        std::fprintf(stderr, "%s\n", scrubSecrets(message).toLocal8Bit().constData());
    });
}

}  // namespace k2
