#include "data/workbook/GObject.h"

#include <glib-object.h>
#include <gsf/gsf-utils.h>

#include <mutex>

namespace k2::workbook {

void GObjectUnref::operator()(void* object) const {
    g_object_unref(object);
}

void GErrorFree::operator()(GError* error) const {
    g_error_free(error);
}

void initGsf() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        const auto silent = [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {};
        const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL);
        for (const char* domain : {"libgsf:msole", "libgsf:zip"})
            g_log_set_handler(domain, levels, silent, nullptr);
    });
}

}  // namespace k2::workbook
