// The client libraries of the server targets (libpq, libmariadb, libodbc),
// loaded when one of their functions is first called instead of when the
// program starts. Linked, they and what they pull in (TLS, Kerberos, LDAP)
// took about 9 ms of every start, a SQLite target's too.
//
// A runner's source includes the library's own header and then the header
// of its functions (PqFunctions.h, MariadbFunctions.h, OdbcFunctions.h),
// which turns each call into a call through the function's address,
// looked up once per call site.
#pragma once

namespace k2 {

// The address of `symbol` in the library `soname`, which is loaded on the
// first call; throws DataError naming the library when it cannot be loaded
// or lacks the symbol.
void* clientSymbol(const char* soname, const char* symbol);

template <class Function>
Function clientFunction(const char* soname, const char* symbol) {
    return reinterpret_cast<Function>(clientSymbol(soname, symbol));
}

}  // namespace k2

// The function `name` of the library `soname`, as a pointer of its declared
// type, found on the first call at this place.
#define K2_CLIENT_FUNCTION(soname, name)                                                   \
    ([]() -> decltype(&::name) {                                                           \
        static const auto function = k2::clientFunction<decltype(&::name)>(soname, #name); \
        return function;                                                                   \
    }())
