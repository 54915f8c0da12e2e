/*
 * Builds the settings form's phone row: a group box with a title, a status line and a configure
 * button, followed by a callout about the phone app. The status text comes from calling the stored
 * read function and passing its State to statusText. The constructor calls refresh once, so the
 * row never starts blank, and the owner calls refresh again to redraw it.
 */
#include "Ulmar_Kovel/Phone/RevurPhoneRow.h"

#include "Ulmar_Kovel/Shell/FormLabels.h"
#include "Ulmar_Kovel/Shell/Texts.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ulmar {

RevurPhoneRow::RevurPhoneRow(std::function<State()> read, std::function<void()> configure,
                             QWidget* parent)
    : QWidget(parent), read_(std::move(read)), configure_(std::move(configure)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(Texts::localized("Телефон"), this);
    auto* line = new QHBoxLayout(group);
    auto* label = new QVBoxLayout();
    label->setSpacing(2);
    auto* title = new QLabel(Texts::localized("Ulmar Kovel на iPhone"), group);
    title->setTextFormat(Qt::PlainText);
    label->addWidget(title);
    status = calloutLabel(QString(), group);
    label->addWidget(status);
    line->addLayout(label, 1);
    configureButton = new QPushButton(Texts::localized("Настроить…"), group);
    // With an empty configure function the button is disabled, and the click handler checks again
    // so an empty function is never called.
    configureButton->setEnabled(static_cast<bool>(configure_));
    connect(configureButton, &QPushButton::clicked, this, [this] {
        if (configure_) configure_();
    });
    line->addWidget(configureButton, 0, Qt::AlignVCenter);
    outer->addWidget(group);
    outer->addWidget(calloutLabel(
        Texts::localized("Приложение Ulmar Kovel для iPhone и iPad показывает сессии ИИ этого Mac "
                         "и остатки подписок, присылает уведомление, когда сессия ждёт вас. Оно "
                         "входит в Ulmar Kovel."),
        this));
    refresh();
}

// The checks run in order: off wins over yielding, and yielding wins over the device count, so {on
// = true, yielding = true, devices = 2} reads as silent rather than as two phones.
QString RevurPhoneRow::statusText(const State& state) {
    if (!state.on) return Texts::localized("Связь выключена");
    if (state.yielding) return Texts::localized("Молчит: за этот Mac говорит Ulmar Vesko");
    if (state.devices > 0)
        return Texts::localized("Включена, телефонов: %lld", static_cast<long long>(state.devices));
    return Texts::localized("Включена, телефон ещё не связан");
}

void RevurPhoneRow::refresh() {
    // With no read function the default State, which is off, is shown, giving the "off" text.
    status->setText(statusText(read_ ? read_() : State{}));
}

} // namespace ulmar
