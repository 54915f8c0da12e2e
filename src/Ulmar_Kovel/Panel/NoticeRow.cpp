/*
 * Builds one notice row from the face that noticeRowFace computes once in the constructor: a
 * 14-point symbol, a wrapping plain-text sentence and, when the face has an action, a tool button.
 * The face is stored, so later model changes do not alter an existing row. A click runs the
 * caller's onAct and then hands the action to runNoticeAction with the given sinks.
 */
#include "Ulmar_Kovel/Panel/NoticeRow.h"

#include "Ulmar_Kovel/Panel/PanelPaint.h"
#include "Ulmar_Kovel/Shell/StatusSymbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace ulmar {

namespace {

/// A symbol in a frame 14 wide, centred.
class SymbolView final : public QWidget {
public:
    SymbolView(std::string_view name, QColor colour) : name_(name), colour_(colour) {
        setFixedSize(14, 14);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The symbol is painted into an 11-point square inset 1.5 on each side, which centres it
        // in the fixed 14 by 14 frame.
        paintStatusSymbol(painter, QRectF(1.5, 1.5, 11, 11), name_, colour_);
    }

private:
    std::string name_;
    QColor colour_;
};

QString styleColour(const RevurPalette::Colour& colour) {
    // HexArgb keeps the palette colour's alpha in the style sheet, which a plain #RRGGBB name
    // would drop.
    return PanelPaint::colour(colour).name(QColor::HexArgb);
}

} // namespace

NoticeRow::NoticeRow(const RevurNotice& notice, std::function<void()> onAct, bool withAction,
                     bool veskoTalks, bool veskoInstalled, NoticeActionSinks sinks, QWidget* parent)
    : QWidget(parent), face_(noticeRowFace(notice, withAction, veskoTalks, veskoInstalled)) {
    setFont(PanelPaint::font(12.5));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto* symbol = new SymbolView(face_.symbol, PanelPaint::colour(face_.symbolColour));
    row->addWidget(symbol, 0, Qt::AlignTop);

    // The sentence carries outside names: shown as plain text, never as markup.
    text_ = new QLabel;
    text_->setTextFormat(Qt::PlainText);
    text_->setText(QString::fromStdString(face_.text));
    text_->setWordWrap(true);
    text_->setStyleSheet("color: " + styleColour(face_.textColour));
    // Measures the row's own font set above, so setFont must come before this measurement for the
    // cap to match the text's size.
    QFontMetrics metrics(font());
    text_->setMaximumHeight(2 * metrics.lineSpacing() + 2); // at most two lines
    row->addWidget(text_, 1);
    row->addSpacing(8);

    if (face_.action) {
        button_ = new QToolButton;
        button_->setAutoRaise(true);
        button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button_->setLayoutDirection(Qt::RightToLeft); // the chevron after the label
        button_->setText(QString::fromStdString(face_.action->label));
        button_->setIcon(statusSymbol("chevron.forward", Qt::white));
        button_->setIconSize(QSize(9, 9));
        button_->setToolTip(QString::fromStdString(face_.action->tooltip));
        button_->setFont(PanelPaint::font(12.5));
        button_->setStyleSheet("QToolButton { color: white; border: none; }");
        button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The slot captures the action, callback and sinks by value and owns them. Connecting with
        // this as context disconnects it when the row is destroyed.
        auto action = *face_.action;
        connect(button_, &QToolButton::clicked, this,
                [onAct = std::move(onAct), action, sinks = std::move(sinks)] {
                    // onAct may be empty; when set, it always runs before the operation is
                    // dispatched.
                    if (onAct) onAct();
                    runNoticeAction(action, sinks);
                });
        row->addWidget(button_, 0, Qt::AlignTop);
    }
    setAccessibleName(QString::fromStdString(face_.text));
}

} // namespace ulmar
