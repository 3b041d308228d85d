#include "auth/auth_gate.h"

#include "core/localization/app_localizations.h"
#include "core/theme/app_theme.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

AuthGate::AuthGate(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("auth-gate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("auth-gate-state"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    AppTheme::light().titleLarge().applyTo(m_label);
    layout->addWidget(m_label, 1);
    retranslate();
}

void AuthGate::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange)
        retranslate();
    QWidget::changeEvent(event);
}

void AuthGate::retranslate()
{
    m_label->setText(AppLocalizations::of(this).text(QStringLiteral("Checking clinic access...")));
}
