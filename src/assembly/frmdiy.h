#pragma once
#include "store/Categories.h"
#include "widgets/ChildForm.h"

#include <array>

class CategoryLists;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// The PC assembly form: one list per hardware category, the actual price of
// each chosen model, the quantity of PCs and the deal price; print, sell, save,
// refill, leave. The hardware-sale command shows it in sale mode.
class frmdiy : public ChildForm
{
    Q_OBJECT
public:
    explicit frmdiy(QWidget *parent = nullptr);

    void Load();
    // Caption "售出", only "售出" and "离开", at the bottom right; kept until the form closes.
    void enterSaleMode();
    bool isSaleMode() const { return m_saleMode; }

    // Rebuilds the 17 rows of the list view and enables print, sell and save.
    void addlist();
    // The deal price: the quantity times the sum of the chosen prices.
    void addjg();

    // A category is chosen when its list shows a model (neither empty nor "无").
    bool isChosen(int i) const;

    // The quotation's 17 rows, which the print sheet copies.
    QTreeWidget *lvwdiy;

signals:
    // "打印": the main window opens the print sheet over this form's list view.
    void printRequested();

public slots:
    void onComboClick(int index);
    void onTxtslChange();
    void onDiyCommandClick(int index);

private:
    void printQuotation();
    void sell();
    void save();

    CategoryLists *lists;
    std::array<QComboBox *, CategoryCount> Combo{};
    // 0 … 16 beside the lists, 19 "数量:", 20 "成交价:"; 17 and 18 do not exist
    std::array<QLabel *, 21> DiyLabel{};
    // 0 … 16 the chosen prices, 20 the deal price; 17 … 19 do not exist
    std::array<QLineEdit *, 21> DiyText{};
    QLineEdit *txtsl;
    // "打印", "售出", "保存", "重填", "离开"
    std::array<QPushButton *, 5> DiyCommand{};

    // the entry each list showed after the last Load or complete pick
    std::array<int, CategoryCount> m_shownIndex{};
    bool m_saleMode = false;
};
