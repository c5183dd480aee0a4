/*
 * Checks the conversions between texts and numbers on tables of examples. Reading comes in two
 * kinds: a lenient one that takes what number it finds at the front and gives 0 otherwise, and
 * strict ones that return false for a text that is not wholly a number. Writing gives plain digits
 * without exponent or separators.
 */
#include "store/Numbers.h"

#include <QtTest>

class tst_numbers : public QObject
{
    Q_OBJECT
private slots:
    // Reading stops at the first character that does not fit: "12abc" gives 12 and "3,5" gives 3.
    // The e of "2e" has no digits after it, so it does not count, while "1e3" is 1000.
    void numericValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("whole") << "850" << 850.0;
        QTest::newRow("decimal") << "1200.5" << 1200.5;
        QTest::newRow("leading zeros") << "007" << 7.0;
        QTest::newRow("trailing text") << "12abc" << 12.0;
        QTest::newRow("letters first") << "abc12" << 0.0;
        QTest::newRow("leading blanks") << "  42" << 42.0;
        QTest::newRow("negative") << "-3.5" << -3.5;
        QTest::newRow("point only") << "." << 0.0;
        QTest::newRow("point first") << ".5" << 0.5;
        QTest::newRow("comma is no point") << "3,5" << 3.0;
        QTest::newRow("exponent") << "1e3" << 1000.0;
        QTest::newRow("bare e") << "2e" << 2.0;
        QTest::newRow("full-width digits") << "１２" << 0.0;
    }
    void numericValue()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(Numbers::numericValue(text), value);
    }

    void formatNumber_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("deal price") << (850 + 1200.5) * 2 << "4101";
        QTest::newRow("zero") << 0.0 << "0";
        // The sign of a negative zero must not show up as "-0".
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("decimal") << 136.5 << "136.5";
        // The sum is 0.30000000000000004 as a double; rounded to 15 significant digits it is 0.3.
        QTest::newRow("float noise") << 0.1 + 0.2 << "0.3";
        QTest::newRow("small") << 0.000125 << "0.000125";
        QTest::newRow("negative") << -3.0 << "-3";
        QTest::newRow("big whole") << 123456789012345.0 << "123456789012345";
        // Digits after the 15th become zeros: 123456789012345|6789 rounds up to 123456789012346
        // followed by four zeros.
        QTest::newRow("beyond 15 digits") << 1234567890123456789.0 << "1234567890123460000";
        QTest::newRow("no thousands separator") << 1000000.0 << "1000000";
        QTest::newRow("16 digits rounded") << 2.0000000000000004 << "2";
    }
    void formatNumber()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(Numbers::formatNumber(value), text);
    }

    void fieldText()
    {
        // A null field gives an empty text, not "0".
        QCOMPARE(Numbers::fieldText(QVariant()), QString());
        QCOMPARE(Numbers::fieldText(QVariant(850.0)), QStringLiteral("850"));
        QCOMPARE(Numbers::fieldText(QVariant(1200.5)), QStringLiteral("1200.5"));
        QCOMPARE(Numbers::fieldText(QVariant(qint64(12))), QStringLiteral("12"));
        QCOMPARE(Numbers::fieldText(QVariant(QStringLiteral("罗技"))), QStringLiteral("罗技"));
    }

    void wholeNumbersAndPrices()
    {
        qint64 n = 0;
        QVERIFY(Numbers::parseWholeNumber(QStringLiteral(" 007 "), &n));
        QCOMPARE(n, qint64(7));
        QVERIFY(!Numbers::parseWholeNumber(QString(), &n));
        QVERIFY(!Numbers::parseWholeNumber(QStringLiteral("1.5"), &n));
        QVERIFY(!Numbers::parseWholeNumber(QStringLiteral("-1"), &n));
        // Thirty nines are all digits but do not fit a qint64; they are refused and not cut down
        // to some other number.
        QVERIFY(!Numbers::parseWholeNumber(QString(30, QLatin1Char('9')), &n));
        double p = 0;
        QVERIFY(Numbers::parsePrice(QStringLiteral("1200.5"), &p));
        QCOMPARE(p, 1200.5);
        // numericValue would read 12 here, while parsePrice refuses a text with anything left
        // over.
        QVERIFY(!Numbers::parsePrice(QStringLiteral("12a"), &p));
        QVERIFY(!Numbers::parsePrice(QStringLiteral("."), &p));
        QVERIFY(!Numbers::parsePrice(QStringLiteral("1.2.3"), &p));
    }
};

QTEST_APPLESS_MAIN(tst_numbers)
#include "tst_numbers.moc"
