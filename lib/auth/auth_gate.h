#pragma once

// The authentication gate: decides between the sign-in page and the
// workspace for the signed-in user. For now a plain page that names the state
// it stands for.

#include <QWidget>

class QLabel;

class AuthGate : public QWidget {
    Q_OBJECT

public:
    explicit AuthGate(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QLabel* m_label = nullptr;
};
