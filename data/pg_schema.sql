-- Vandrel shop database on a PostgreSQL server: the tables of data/schema.sql, column for
-- column in the same order. Load it once into an empty database:
--     psql -v ON_ERROR_STOP=1 -h SERVER -p PORT -U USER -d DATABASE -f data/pg_schema.sql
-- Columns are read by position: keep their order.
--
-- Every table ends in vandrel_row, which the program never shows: a server returns rows
-- without an ordering clause in any order it likes (an updated row may move), while the
-- windows find a pick by its position in a list read earlier, and the customer form must
-- find exactly the row on display. The program reads every table in vandrel_row order
-- and edits customer rows by it. Whole numbers are bigint, as SQLite's integer is 64 bits.

-- hardware items, one row per model
create table all1 (
    zl text,                  -- category code
    xh text,                  -- model name
    sj double precision,      -- actual (cost) price
    bj double precision,      -- quoted (list) price
    sl bigint,                -- units in stock
    vandrel_row bigint generated always as identity primary key
);
-- the category lists and views select by zl; stock and price changes match by xh
create index all1_zl on all1 (zl);
create index all1_xh on all1 (xh);

-- software titles, one row per title
create table software (
    mc text,                  -- title name
    sj double precision,
    bj double precision,
    sl bigint,
    vandrel_row bigint generated always as identity primary key
);
create index software_mc on software (mc);

-- the categories offered by the hardware stock view, in list order
create table zhonglei (
    mc text,
    vandrel_row bigint generated always as identity primary key
);

-- customer address book
create table client (
    xm text,                  -- name
    dh text,                  -- telephone
    shj text,                 -- mobile
    email text,
    dz text,                  -- address
    gzdw text,                -- employer
    vandrel_row bigint generated always as identity primary key
);

-- sales record
create table selldata (
    mc text,                  -- goods' name
    sj double precision,
    bj double precision,
    sl bigint,
    zje double precision,     -- total amount
    lr double precision,      -- profit
    vandrel_row bigint generated always as identity primary key
);

-- Every stock change a counter makes carries an identifier of its own (a random UUID),
-- stored here in the same transaction as the change: a change sent again (after a broken
-- line, or from a counter's offline queue) is found here and not applied twice.
create table vandrel_applied (
    id text primary key,
    at timestamptz not null default now()
);
-- A counter's check of what the server lacks asks for thousands of identifiers at once;
-- they are looked up through this index, bytewise, in half the time the primary key takes.
-- A table made without it gets it from the first counter that starts as its owner.
create index if not exists vandrel_applied_id_c on vandrel_applied using hash (id collate "C");
