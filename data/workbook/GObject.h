// One owner for libgsf's objects and GLib's errors, and libgsf's set-up, for
// the readers that open a file through libgsf (.xls, .xlsx, .ods).
#pragma once

#include <memory>

struct _GError;

namespace k2::workbook {

// Owns one reference to a GObject.
struct GObjectUnref {
    void operator()(void* object) const;
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(_GError* error) const;
};
using GErrorPtr = std::unique_ptr<_GError, GErrorFree>;

// Initialises libgsf, once per process. Its readers log what they find wrong
// in a damaged file; that log is silenced, the failure we raise says it to
// the user instead.
void initGsf();

}  // namespace k2::workbook
