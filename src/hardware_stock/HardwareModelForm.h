#pragma once
#include "store/Outcome.h"
#include "widgets/ChildForm.h"

#include <QString>
#include <QVariantList>
#include <QVector>

class CategoryLists;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The one design of hardware stock-in and hardware price setting: 17 category
// lists of which one at a time may show a model, one or two boxes below them
// that a pick fills from the model's row, and OK that writes the boxes to
// every row of that model name and reloads. The two windows differ only in
// the data below.
class HardwareModelForm : public ChildForm
{
    Q_OBJECT
public:
    struct Box {
        enum Kind {
            AddedQuantity,  // a whole number added to the column
            Price,          // a number that replaces the column
        };
        QString name;       // "txtsl"
        QString labelName;  // "DiyLabel(18)"
        QString labelText;  // "数量:"
        int labelLeft;      // twips
        int left;
        int width;
        QString emptyValue; // shown while nothing is chosen
        int rowColumn;      // the all1 column (by position) that a pick shows
        Kind kind;
    };
    struct Design {
        QString name;
        QString caption;
        QVector<Box> boxes;
        // Writes the box values (in box order; `typed` as the boxes show them) to the model.
        Outcome (*write)(const QString &model, const QVariantList &values, const QStringList &typed);
    };

    void Load();

    int boxCount() const { return int(m_boxes.size()); }
    const Design &design() const { return m_design; }
    // The list in which the last pick happened; OK acts on the model it shows.
    int currentListIndex() const { return m_listIndex; }

public slots:
    void onComboClick(int index);
    void onCmdokClick();
    void onCmdcancelClick();

protected:
    HardwareModelForm(Design design, QWidget *parent);

    QLineEdit *box(int k) const { return m_boxes.value(k); }

private:
    QComboBox *Combo(int i) const;
    // 0 … 16 the category labels, 18 and up the labels of the boxes.
    QLabel *DiyLabel(int i) const;

    CategoryLists *lists;
    QPushButton *cmdok;
    QPushButton *cmdcancel;

    void showNothingChosen();
    bool readValues(QVariantList *values);

    Design m_design;
    QVector<QLineEdit *> m_boxes;
    QVector<QLabel *> m_boxLabels;
    qint16 m_listIndex = 0;
    int m_shownPosition = 0;  // the entry of the current list that the boxes belong to
};
