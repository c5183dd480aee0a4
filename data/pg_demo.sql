-- Demo stock of a small computer shop, for a PostgreSQL server: the rows of data/demo.sql,
-- loaded whole or not at all after data/pg_schema.sql:
--     psql -v ON_ERROR_STOP=1 -h SERVER -p PORT -U USER -d DATABASE -f data/pg_demo.sql

begin;

insert into zhonglei (mc) values
 ('芯片'), ('主板'), ('显卡'), ('内存'), ('硬盘'), ('声卡'), ('光驱'), ('软驱'), ('显示器'),
 ('网卡'), ('音箱'), ('鼠标'), ('键盘'), ('机箱'), ('电源'), ('打印机'), ('扫描仪');

insert into all1 (zl, xh, sj, bj, sl) values
 ('chip', 'Intel 酷睿 i5-12400F', 850, 999, 12),
 ('chip', 'Intel 酷睿 i7-13700K', 2350, 2699, 5),
 ('chip', 'AMD 锐龙 5 5600', 699, 799, 15),
 ('chip', 'AMD 锐龙 7 7800X3D', 2450, 2799, 3),
 ('mainboard', '华硕 PRIME B660M-K', 599, 699, 8),
 ('mainboard', '微星 MAG B760M 迫击炮', 1050, 1199, 6),
 ('mainboard', '技嘉 B550M AORUS ELITE', 699, 799, 7),
 ('mainboard', '华擎 A620M-HDV', 449, 529, 4),
 ('graph', '七彩虹 RTX 4060 战斧', 2199, 2399, 6),
 ('graph', '华硕 DUAL RTX 4070 SUPER', 4599, 4899, 3),
 ('graph', '蓝宝石 RX 7600 白金版', 1899, 2099, 5),
 ('graph', '影驰 GTX 1650 大将', 899, 1049, 9),
 ('mem', '金士顿 FURY 16GB DDR4 3200', 279, 329, 30),
 ('mem', '芝奇 幻锋戟 32GB DDR5 6000', 699, 799, 10),
 ('mem', '英睿达 8GB DDR4 2666', 119, 149, 25),
 ('disk', '三星 980 PRO 1TB', 569, 649, 14),
 ('disk', '西部数据 蓝盘 2TB', 399, 459, 11),
 ('disk', '致态 TiPlus7100 1TB', 459, 529, 18),
 ('disk', '希捷 酷鱼 4TB', 599, 679, 7),
 ('sound', '创新 Sound Blaster Audigy Rx', 429, 499, 4),
 ('sound', '华硕 Xonar AE', 399, 469, 3),
 ('sound', '乐之邦 Q1 USB 声卡', 1200.5, 1380, 2),
 ('cdrom', '华硕 DRW-24D5MT DVD刻录机', 129, 159, 10),
 ('cdrom', '先锋 BDR-XD07 外置蓝光', 499, 569, 3),
 ('cdrom', '联想 DB65 外置光驱', 99, 129, 12),
 ('display', '戴尔 U2723QE 27英寸', 3299, 3599, 4),
 ('display', '三星 S24R350 24'' 显示器', 749, 849, 9),
 ('display', 'AOC 24G2 24英寸 144Hz', 899, 999, 8),
 ('display', '飞利浦 243V7 23.8英寸', 599, 679, 10),
 ('MODEM', 'TP-LINK TL-WDN6280 无线网卡', 119, 149, 20),
 ('MODEM', '英特尔 AX210 无线网卡', 159, 199, 12),
 ('MODEM', '绿联 USB 千兆网卡', 69, 89, 25),
 ('soundbox', '漫步者 R1080BT', 299, 359, 10),
 ('soundbox', '惠威 D1080MKII', 899, 999, 3),
 ('soundbox', '罗技 Z213', 159, 199, 8),
 ('mouse', '罗技 G102', 99, 129, 40),
 ('mouse', '雷蛇 蝰蛇标准版', 149, 179, 15),
 ('mouse', '罗技 MK270 键鼠套装', 109, 139, 20),
 ('keyboard', '罗技 MK270 键鼠套装', 109, 139, 20),
 ('keyboard', '樱桃 MX Board 3.0S', 399, 459, 6),
 ('keyboard', '达尔优 EK87', 159, 189, 12),
 ('box', '先马 平头哥 M2', 129, 159, 15),
 ('box', '酷冷至尊 MasterBox Q300L', 259, 299, 7),
 ('box', '联力 包豪斯 O11 Dynamic', 799, 899, 3),
 ('box', '航嘉 暗夜猎手 5', 199, 239, 9),
 ('power', '长城 G6 650W 金牌', 389, 449, 10),
 ('power', '海韵 FOCUS GX-750', 699, 799, 5),
 ('power', '航嘉 JUMPER 500W', 219, 259, 14),
 ('printer', '惠普 LaserJet M1136', 999, 1149, 3),
 ('printer', '爱普生 L3258 墨仓式', 899, 1049, 4),
 ('printer', '兄弟 HL-2595DW', 799, 929, 2),
 ('scanner', '佳能 CanoScan LiDE 300', 399, 469, 5),
 ('scanner', '爱普生 Perfection V39II', 599, 699, 3);

insert into software (mc, sj, bj, sl) values
 ('Windows 11 家庭版', 680, 888, 20),
 ('Windows 11 专业版', 1100, 1388, 10),
 ('Microsoft Office 2021 家庭和学生版', 550, 748, 12),
 ('WPS Office 专业版', 199, 269, 30),
 ('金山毒霸 企业版', 98, 128, 25),
 ('瑞星杀毒软件 V17', 45.5, 68, 40),
 ('Adobe Photoshop 2024 年度订阅', 2200, 2688, 5),
 ('AutoCAD LT 2024', 3100, 3599, 3),
 ('用友 U8 财务通', 4800, 5800, 2),
 ('金蝶 KIS 专业版', 2600, 3200, 4),
 ('CorelDRAW 2023', 2900, 3399, 3),
 ('WinRAR 7 单用户授权', 150, 199, 15),
 ('诺顿 360 标准版', 160, 218, 10);

insert into client (xm, dh, shj, email, dz, gzdw) values
 ('张伟', '010-62751234', '13801012345', 'zhangwei@example.com', '北京市海淀区中关村大街 27 号', '中关村科技有限公司'),
 ('李娜', '021-54789012', '13916678890', 'lina@example.com', '上海市徐汇区漕溪北路 88 号', '徐汇区第一中学'),
 ('王强', '020-87561122', '13602234567', 'wangq@example.com', '广州市天河区天河路 385 号', '天河设计工作室'),
 ('赵敏', '0755-83324567', '13923345678', 'zhaomin@example.com', '深圳市南山区科技园南区', '南山会计师事务所');

insert into selldata (mc, sj, bj, sl, zje, lr) values
 ('Intel 酷睿 i5-12400F', 850, 999, 2, 1998, 298),
 ('金士顿 FURY 16GB DDR4 3200', 279, 329, 4, 1316, 200),
 ('Windows 11 家庭版', 680, 888, 1, 888, 208),
 ('罗技 G102', 99, 129, 3, 387, 90),
 ('WPS Office 专业版', 199, 269, 5, 1345, 350);

commit;
