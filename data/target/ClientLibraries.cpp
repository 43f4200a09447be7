/*
 * Turns a soname and a symbol name into an address with dlopen and dlsym, keeping the library
 * handles in one map under one mutex, and reports a failure of either step as a DataError built by
 * notLoaded.
 */
#include "data/target/ClientLibraries.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <map>
#include <mutex>
#include <string>

#include "data/DataError.h"

namespace k2 {

namespace {

DataError notLoaded(const char* soname, const std::string& why) {
    return DataError(QCoreApplication::translate(
                         "target",
                         "The library %1, which this program needs for this kind of database, "
                         "cannot be loaded. Install it, or the package of the database's "
                         "client library, and try again.")
                         .arg(QString::fromLatin1(soname))
                         .toStdString(),
                     why);
}

}  // namespace

void* clientSymbol(const char* soname, const char* symbol) {
    // Loaded once and kept for the life of the process, as a linked library is.
    static std::mutex mutex;
    static std::map<std::string, void*> libraries;
    const std::lock_guard<std::mutex> lock(mutex);
    // operator[] inserts a null handle for a new soname, so a failed dlopen leaves null behind and
    // the next call tries again.
    void*& library = libraries[soname];
    if (!library) {
        library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = dlerror();
            throw notLoaded(soname, why ? why : "dlopen gives no reason");
        }
    }
    // Clears any older error, so that the text read after a failed dlsym belongs to this lookup.
    dlerror();
    void* address = dlsym(library, symbol);
    if (!address) {
        const char* why = dlerror();
        throw notLoaded(soname, why ? why : std::string(symbol) + " is not in it");
    }
    return address;
}

}  // namespace k2
