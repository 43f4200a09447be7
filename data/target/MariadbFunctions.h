// The functions of libmariadb that MariadbRunner.cpp calls, each looked up in the library
// when first called (ClientLibraries.h). Include after <mysql.h>, in that
// source only.
#pragma once

#include <mysql.h>

#include "data/target/ClientLibraries.h"

#define mysql_close K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_close)
#define mysql_commit K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_commit)
#define mysql_errno K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_errno)
#define mysql_error K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_error)
#define mysql_fetch_fields K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_fetch_fields)
#define mysql_free_result K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_free_result)
// The pointer is a static of the lambda at the call site; if the lookup throws, it stays unset and
// the next call there looks again.
#define mysql_init K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_init)
#define mysql_num_fields K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_num_fields)
#define mysql_options K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_options)
#define mysql_real_connect K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_real_connect)
#define mysql_real_query K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_real_query)
#define mysql_rollback K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_rollback)
// Statement handles pass from one of these functions to another, so the lines must agree on the
// soname: clientSymbol keeps one library handle per soname text.
#define mysql_stmt_bind_param K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_stmt_bind_param)
#define mysql_stmt_bind_result K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_stmt_bind_result)
#define mysql_stmt_close K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_stmt_close)
#define mysql_stmt_errno K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_stmt_errno)
#define mysql_stmt_error K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_stmt_error)
#define mysql_stmt_execute K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_stmt_execute)
// The preprocessor replaces whole identifiers, so this line does not touch
// mysql_stmt_fetch_column, which needs its own.
#define mysql_stmt_fetch K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_stmt_fetch)
#define mysql_stmt_fetch_column K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_stmt_fetch_column)
#define mysql_stmt_field_count K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_stmt_field_count)
#define mysql_stmt_free_result K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_stmt_free_result)
#define mysql_stmt_init K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_stmt_init)
#define mysql_stmt_num_rows K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_stmt_num_rows)
#define mysql_stmt_prepare K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_stmt_prepare)
#define mysql_stmt_result_metadata \
    K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_stmt_result_metadata)
#define mysql_stmt_store_result K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_stmt_store_result)
#define mysql_store_result K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_store_result)
// A function called without a line here stays a direct reference, which the linker must resolve.
#define mysql_thread_id K2_CLIENT_FUNCTION(K2_LIBMARIADB_SONAME, mysql_thread_id)
