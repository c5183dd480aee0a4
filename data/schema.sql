-- Vandrel shop database. Columns are read by position: keep their order.

-- hardware items, one row per model
create table all1 (
    zl text,      -- category code
    xh text,      -- model name
    sj real,      -- actual (cost) price
    bj real,      -- quoted (list) price
    sl integer    -- units in stock
);
-- the category lists and views select by zl; stock and price changes match by xh
create index all1_zl on all1 (zl);
create index all1_xh on all1 (xh);

-- software titles, one row per title
create table software (
    mc text,      -- title name
    sj real,
    bj real,
    sl integer
);
create index software_mc on software (mc);

-- the categories offered by the hardware stock view, in list order
create table zhonglei (
    mc text
);

-- customer address book
create table client (
    xm text,      -- name
    dh text,      -- telephone
    shj text,     -- mobile
    email text,
    dz text,      -- address
    gzdw text     -- employer
);

-- sales record
create table selldata (
    mc text,      -- goods' name
    sj real,
    bj real,
    sl integer,
    zje real,     -- total amount
    lr real       -- profit
);
