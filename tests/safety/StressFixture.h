#pragma once
#include <QString>

// The rows the stand-in counter works on: five quoted models that every sell
// lowers together, and the models of the stock-ins, price changes and the two copies.
inline QString stressRows()
{
    return QStringLiteral(
        "insert into all1 values ('chip','并发型号',100,120,0),('chip','Q-芯片',850,999,1000000),"
        "('mainboard','Q-主板',599,699,1000000),('mem','Q-内存',279,329,1000000),"
        "('disk','Q-硬盘',569,649,1000000),('box','Q-机箱',129,159,1000000),"
        "('graph','入库型号',2199,2399,0),('display','调价型号',749,849,9);"
        "insert into client values ('张伟','010','138','a@b','北京','公司');");
}
