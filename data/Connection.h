// A connection: a connection string, set while closed, and the backend that
// it opens. Closing a connection closes every dataset open on it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/Backend.h"

namespace k2 {

class Dataset;

class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Allowed only while closed; takes effect at the next open.
    void setConnectionString(std::string text);
    const std::string& connectionString() const { return connectionString_; }

    // Opening an open connection changes nothing. A failure leaves it closed.
    void open();
    // Closes every dataset open on it; closing a closed one changes nothing.
    void close();
    bool connected() const { return backend_ != nullptr; }

    // The open backend; opens the connection first when it is closed.
    Backend& backend();

    // One transaction at a time; used by the conversion run for a row.
    void beginTransaction();
    void commit();
    void rollback();
    bool inTransaction() const { return inTransaction_; }
    // Backend::flush; nothing when closed.
    void flush() {
        if (backend_) backend_->flush();
    }
    bool supportsSavepoints() { return backend().supportsSavepoints(); }
    // The exclusive claim on the database (Backend::tryClaim).
    bool tryClaim() { return backend().tryClaim(); }
    // Backend::cancel, for the interrupt while a statement waits. Unlike the
    // rest, may be called from another thread while the owning one works on
    // the connection, opens or closes it.
    void cancelStatement() noexcept;
    void releaseClaim() {
        if (backend_) backend_->releaseClaim();
    }
    void savepoint(const std::string& name) { backend().savepoint(name); }
    void releaseSavepoint(const std::string& name) { backend().releaseSavepoint(name); }
    void rollbackToSavepoint(const std::string& name) { backend().rollbackToSavepoint(name); }

private:
    friend class Dataset;
    void attach(Dataset* dataset);
    void detach(Dataset* dataset);

    std::string connectionString_;
    std::unique_ptr<Backend> backend_;  // replaced only under cancelMutex_
    std::mutex cancelMutex_;
    std::vector<Dataset*> datasets_;
    bool inTransaction_ = false;
};

}  // namespace k2
