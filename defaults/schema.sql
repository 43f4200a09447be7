-- The product tables that the default mapping (mapping.csv) fills, and the
-- configuration table xx. Plain SQL that SQLite and PostgreSQL both take.
CREATE TABLE spda (
    objid VARCHAR(20) NOT NULL PRIMARY KEY,  -- product number: category prefix + running part
    spmc  VARCHAR(40),                       -- name
    zjm   VARCHAR(40),                       -- mnemonic code (pinyin initials)
    gg    VARCHAR(20),                       -- pack size (规格)
    dw    VARCHAR(8),                        -- unit
    jj    NUMERIC(14,4),                     -- purchase price
    sj    NUMERIC(14,4),                     -- sale price
    splb  VARCHAR(8),                        -- category
    xgrq  VARCHAR(19)                        -- time stamp of the run that wrote the row
);

CREATE TABLE spdw (
    objid VARCHAR(20) NOT NULL,              -- product number
    sptm  VARCHAR(20) NOT NULL,              -- barcode
    xgrq  VARCHAR(19)
);

CREATE TABLE xx (
    objid  VARCHAR(20) NOT NULL PRIMARY KEY,
    fvalue VARCHAR(20)
);

-- The category prefix is two bytes long.
INSERT INTO xx (objid, fvalue) VALUES ('01splbjc', '2');

-- The duplicate check looks a barcode up for every row.
CREATE INDEX spdw_sptm ON spdw (sptm);
-- The numbering statement asks for max(objid) among the rows of one
-- category prefix (two bytes, as configured in xx above).
CREATE INDEX spda_category ON spda ((substring(objid,1,2)), objid);

-- The import journal: one row per run, one per worksheet row that a run
-- stored (docs/import-journal.md). The tool creates these when they are
-- missing and the login may create tables.
CREATE TABLE k2_import_run (
    runid         INTEGER NOT NULL PRIMARY KEY,  -- given by the tool, counting from 1
    startedat     VARCHAR(19) NOT NULL,          -- yyyy-MM-dd hh:mm:ss, local time
    endedat       VARCHAR(19),
    workbook      VARCHAR(255),                  -- file name without its folder
    worksheet     VARCHAR(64),
    rowsconverted INTEGER,
    rowsskipped   INTEGER,
    rowscoded     INTEGER,                       -- rows that got an in-store code
    outcome       VARCHAR(12) NOT NULL           -- running, done, interrupted, failed, undone
);

CREATE TABLE k2_import_row (
    runid     INTEGER NOT NULL,
    sheetrow  INTEGER NOT NULL,                  -- as the spreadsheet numbers it (header = 1)
    sheetcode VARCHAR(255) NOT NULL,             -- the worksheet's barcode, trimmed
    sptm      VARCHAR(64) NOT NULL,              -- the barcode stored in spdw
    objid     VARCHAR(64) NOT NULL,              -- the product number
    valuehash VARCHAR(64) NOT NULL,              -- without barcode: SHA-256 of the mapped cells
    oldvalues VARCHAR(4000)                      -- an update's replaced values; empty for an insert
);
CREATE INDEX k2_import_row_code ON k2_import_row (sheetcode);
CREATE INDEX k2_import_row_hash ON k2_import_row (valuehash);
CREATE INDEX k2_import_row_run ON k2_import_row (runid, objid);
