// The functions of libpq that PostgresRunner.cpp calls, each looked up in the library
// when first called (ClientLibraries.h). Include after <libpq-fe.h>, in that
// source only.
#pragma once

#include <libpq-fe.h>

#include "data/target/ClientLibraries.h"

#define PQcancel K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQcancel)
#define PQclear K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQclear)
#define PQconnectPoll K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQconnectPoll)
#define PQconnectStartParams K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQconnectStartParams)
#define PQconsumeInput K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQconsumeInput)
#define PQenterPipelineMode K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQenterPipelineMode)
#define PQerrorMessage K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQerrorMessage)
#define PQexitPipelineMode K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQexitPipelineMode)
#define PQfinish K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQfinish)
#define PQflush K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQflush)
#define PQfname K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQfname)
#define PQfreeCancel K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQfreeCancel)
#define PQftype K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQftype)
#define PQgetCancel K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQgetCancel)
#define PQgetResult K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQgetResult)
#define PQgetisnull K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQgetisnull)
#define PQgetvalue K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQgetvalue)
#define PQisBusy K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQisBusy)
#define PQnfields K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQnfields)
#define PQntuples K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQntuples)
#define PQpipelineStatus K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQpipelineStatus)
#define PQpipelineSync K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQpipelineSync)
#define PQresultErrorField K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQresultErrorField)
#define PQresultErrorMessage K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQresultErrorMessage)
#define PQresultStatus K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQresultStatus)
#define PQsendPrepare K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQsendPrepare)
#define PQsendQuery K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQsendQuery)
#define PQsendQueryParams K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQsendQueryParams)
#define PQsendQueryPrepared K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQsendQueryPrepared)
#define PQserverVersion K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQserverVersion)
#define PQsetNoticeProcessor K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQsetNoticeProcessor)
// On a nonblocking connection a send can leave data in libpq's buffer, so PQflush must be repeated
// while it returns 1.
#define PQsetnonblocking K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQsetnonblocking)
#define PQsocket K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQsocket)
#define PQstatus K2_CLIENT_FUNCTION(K2_LIBPQ_SONAME, PQstatus)
