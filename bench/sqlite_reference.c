/* The yardstick for the SQLite path: the statements that k2convert-batch runs
 * for each worksheet row with the default mapping and schema (the duplicate
 * check, a savepoint, the numbering lookup, the two inserts, the release),
 * prepared once, over values read beforehand by rows_to_tsv, committed in
 * groups of the same size and time bound.
 *   sqlite_reference DATABASE ROWS.tsv GROUP_ROWS
 * Prints the barcodes it skips as k2convert-batch does, so that both runs can
 * be checked against each other. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kFields = 9, kGroupMillis = 200, kBarcodeLength = 13 };

/* The fields of a row share one heap copy of its line, with field[0] at its start; a field missing
   from the line points to an empty literal instead, so fields are not freed one by one. */
struct Row {
    char* field[kFields]; /* barcode, prefix, spmc, zjm, gg, dw, jj, sj, splb */
};

static sqlite3* db;

static void die(const char* what) {
    fprintf(stderr, "sqlite_reference: %s: %s\n", what, sqlite3_errmsg(db));
    exit(1);
}

static sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = NULL;
    if (sqlite3_prepare_v2(db, sql, -1, &st, NULL) != SQLITE_OK) die(sql);
    return st;
}

/* Steps a statement to its end, discarding any result rows, and resets it so that the same
   prepared statement can run again for the next row. Bindings survive the reset. */
static void run(sqlite3_stmt* st) {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) die(sqlite3_sql(st));
    sqlite3_reset(st);
}

static struct Row* readRows(const char* path, size_t* count) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        perror(path);
        exit(1);
    }
    size_t cap = 1024, n = 0;
    struct Row* rows = malloc(cap * sizeof *rows);
    char* line = NULL;
    size_t lineCap = 0;
    ssize_t len;
    while ((len = getline(&line, &lineCap, f)) > 0) {
        if (line[len - 1] == '\n') line[--len] = 0;
        if (n == cap) rows = realloc(rows, (cap *= 2) * sizeof *rows);
        /* getline reuses its buffer for the next line, so the fields must point into a copy.
           Growing the rows array moves only the pointers, not these copies. */
        char* p = strdup(line);
        for (int i = 0; i < kFields; ++i) {
            rows[n].field[i] = p;
            p = strchr(p, '\t');
            /* Each tab becomes the end of its field. Once the tabs run out, the remaining fields
               are empty strings, never NULL, so later code can read f[0][0] without a check. */
            if (p) *p++ = 0;
            else p = "";
        }
        ++n;
    }
    free(line);
    fclose(f);
    *count = n;
    return rows;
}

/* Counts the running part up by one, as IncCode does for digits and letters. */
static void incCode(char* code) {
    /* Works from the last character and carries to the left: 0100009 becomes 0100010, and Az9
       becomes Ba0. Any character other than 9, Z or z just goes up by one and ends the carry. */
    for (size_t i = strlen(code); i-- > 0;) {
        char* c = &code[i];
        if (*c == '9') *c = '0';
        else if (*c == 'Z') *c = 'A';
        else if (*c == 'z') *c = 'a';
        else {
            ++*c;
            return;
        }
    }
    /* Reached when every character wrapped, as 99 did to 00, which becomes 100. The code grows by
       one character, so the buffer needs room for it. */
    memmove(code + 1, code, strlen(code) + 1);
    code[0] = '1';
}

static double millis(void) {
    /* The monotonic clock does not jump when the system time is set; only differences between two
       readings mean anything. */
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void bindText(sqlite3_stmt* st, int i, const char* s) {
    /* SQLITE_STATIC makes SQLite keep the pointer without copying, so the text must stay unchanged
       until the statement has run. */
    sqlite3_bind_text(st, i, s, -1, SQLITE_STATIC);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: sqlite_reference DATABASE ROWS.tsv GROUP_ROWS\n");
        return 2;
    }
    size_t count = 0;
    struct Row* rows = readRows(argv[2], &count);
    const int group = atoi(argv[3]);
    /* Without the CREATE flag a missing database is an error rather than a new empty file. */
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK) die("open");
    sqlite3_stmt* mode = prepare("PRAGMA journal_mode");
    if (sqlite3_step(mode) == SQLITE_ROW &&
        strcmp((const char*)sqlite3_column_text(mode, 0), "wal") == 0) {
        /* In WAL mode, NORMAL spares a sync of the log at each commit. */
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL", NULL, NULL, NULL);
    }
    sqlite3_finalize(mode);

    sqlite3_stmt* dup = prepare("select objid from spdw  where sptm=? ");
    sqlite3_stmt* number = prepare("select max(objid) bh from spda where substring(objid,1,2)=? ");
    sqlite3_stmt* spda = prepare(
        "insert into spda (objid,spmc,zjm,gg,dw,jj,sj,splb,xgrq) \nvalues (?,?,?,?,?,?,?,?,?) ");
    sqlite3_stmt* spdw = prepare("insert into spdw (objid,sptm,xgrq) \nvalues (?,?,?) ");
    sqlite3_stmt* begin = prepare("BEGIN");
    sqlite3_stmt* commit = prepare("COMMIT");
    sqlite3_stmt* savepoint = prepare("SAVEPOINT k2row");
    sqlite3_stmt* release = prepare("RELEASE SAVEPOINT k2row");
    const char* stamp = "2026-01-01 00:00:00";

    int pending = 0, inTransaction = 0;
    double groupStart = 0;
    for (size_t r = 0; r < count; ++r) {
        char** f = rows[r].field;
        /* An empty barcode skips the duplicate check. The check sees earlier rows of the open
           group too, since they were inserted on this same connection. */
        if (f[0][0]) {
            bindText(dup, 1, f[0]);
            const int found = sqlite3_step(dup) == SQLITE_ROW;
            sqlite3_reset(dup);
            if (found) {
                printf("条码重复:%s\n", f[0]);
                continue;
            }
        }
        /* A group opens only when a row is really to be inserted, so skipped duplicates neither
           start the clock nor count towards the group. */
        if (!inTransaction) {
            run(begin);
            inTransaction = 1;
            groupStart = millis();
            pending = 0;
        }
        run(savepoint);
        char objid[64];
        bindText(number, 1, f[1]);
        /* max() gives a row even when nothing matches, with NULL in it; the numbering then starts
           from the prefix, so 01 gives 0100000 and, counted up, 0100001. The text is copied before
           the reset, which invalidates it. */
        if (sqlite3_step(number) == SQLITE_ROW && sqlite3_column_type(number, 0) != SQLITE_NULL)
            snprintf(objid, sizeof objid, "%s", (const char*)sqlite3_column_text(number, 0));
        else
            snprintf(objid, sizeof objid, "%s00000", f[1]);
        sqlite3_reset(number);
        incCode(objid);

        char barcode[96];
        /* Only a barcode beginning with 69 is kept, cut to 13 bytes; any other, an empty one
           included, gives way to a code that starts from the new objid. */
        if (strncmp(f[0], "69", 2) == 0) {
            snprintf(barcode, sizeof barcode, "%.13s", f[0]);
        } else {
            snprintf(barcode, sizeof barcode, "2%s01", objid);
            for (size_t n = strlen(barcode); n < kBarcodeLength; ++n) barcode[n] = '0';
            barcode[strlen(barcode) > kBarcodeLength ? strlen(barcode) : kBarcodeLength] = 0;
        }
        bindText(spda, 1, objid);
        /* From 2 to 8 the parameter numbers equal the field indexes; barcode and prefix, fields 0
           and 1, are not bound here. */
        for (int i = 2; i <= 5; ++i) bindText(spda, i, f[i]);
        sqlite3_bind_double(spda, 6, atof(f[6]));
        sqlite3_bind_double(spda, 7, atof(f[7]));
        bindText(spda, 8, f[8]);
        bindText(spda, 9, stamp);
        run(spda);
        bindText(spdw, 1, objid);
        bindText(spdw, 2, barcode);
        bindText(spdw, 3, stamp);
        run(spdw);
        /* Inside the transaction a release only merges the row into the group; the commit below
           makes it durable. */
        run(release);
        /* Time is checked only after an inserted row. A GROUP_ROWS of 0, which atoi also gives for
           text without a number, commits after each row. */
        if (++pending >= group || millis() - groupStart >= kGroupMillis) {
            run(commit);
            inTransaction = 0;
        }
    }
    if (inTransaction) run(commit);
    /* Each statement is finalized first, because sqlite3_close refuses to close a connection that
       still has prepared statements. */
    sqlite3_stmt* all[] = {dup, number, spda, spdw, begin, commit, savepoint, release};
    for (size_t i = 0; i < sizeof all / sizeof *all; ++i) sqlite3_finalize(all[i]);
    sqlite3_close(db);
    return 0;
}
