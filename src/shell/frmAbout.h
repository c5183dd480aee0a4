#pragma once
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <functional>

// The modal About box: names the program and starts the system's
// information program, or says that it is not available.
class frmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit frmAbout(QWidget *parent = nullptr);

    // Starts the system-information program, or tells that it is not available.
    void StartSysInfo();
    // Reads one registry value as text; false and an empty KeyVal when it cannot.
    bool GetKeyValue(quint32 KeyRoot, const QString &KeyName, const QString &SubKeyRef, QString &KeyVal);

    // How a program is started; true when it runs. Empty goes back to the real one.
    using ProgramStarter = std::function<bool(const QString &program)>;
    static void setProgramStarter(ProgramStarter starter);

public slots:
    void onCmdOKClick();
    void onCmdSysInfoClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *img;
    QLabel *lblTitle;
    QPushButton *cmdOK;
    QPushButton *cmdSysInfo;
    QFrame *Line1[2];
};
