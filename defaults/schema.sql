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
