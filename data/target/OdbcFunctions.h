// The functions of libodbc that QtSqlRunner.cpp calls, each looked up in the library
// when first called (ClientLibraries.h). Include after <sql.h>, in that
// source only.
#pragma once

#include <sql.h>

#include "data/target/ClientLibraries.h"

#define SQLSetConnectAttr K2_CLIENT_FUNCTION(K2_LIBODBC_SONAME, SQLSetConnectAttr)
#define SQLSetStmtAttr K2_CLIENT_FUNCTION(K2_LIBODBC_SONAME, SQLSetStmtAttr)
