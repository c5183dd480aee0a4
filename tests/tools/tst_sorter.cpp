// The import's bounded sort: whatever the count, the records come back in order, each once,
// also when the runs on disk are more than one merge takes at once.
#include "shop/Sorter.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <vector>

namespace {

struct Record {
    quint64 key = 0;
    quint32 at = 0;
    quint32 spare = 0;
    bool operator<(const Record &o) const { return key != o.key ? key < o.key : at < o.at; }
    bool operator==(const Record &o) const { return key == o.key && at == o.at; }
};

} // namespace

class tst_sorter : public QObject
{
    Q_OBJECT
private slots:
    void recordsComeBackInOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("within the buffer") << 1000;
        QTest::newRow("a few runs") << 5000;
        QTest::newRow("more runs than one merge takes") << 200000;  // 196 runs of 1024
    }
    void recordsComeBackInOrder()
    {
        QFETCH(int, count);
        Sorter<Record> sorter(1024 * sizeof(Record));
        std::vector<Record> expected;
        QRandomGenerator random(29);
        QString error;
        for (int i = 0; i < count; ++i) {
            // few distinct keys: many equal ones, told apart by where they stood
            const Record r{random.bounded(quint64(count / 3 + 1)), quint32(i)};
            expected.push_back(r);
            QVERIFY2(sorter.add(r, &error), qPrintable(error));
        }
        QVERIFY2(sorter.finish(&error), qPrintable(error));
        std::sort(expected.begin(), expected.end());
        std::vector<Record> got;
        Record r;
        while (sorter.next(&r, &error))
            got.push_back(r);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(got.size(), expected.size());
        QVERIFY(got == expected);
    }
};

QTEST_APPLESS_MAIN(tst_sorter)
#include "tst_sorter.moc"
