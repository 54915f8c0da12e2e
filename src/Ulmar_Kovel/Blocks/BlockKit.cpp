/*
 * Turns Tint values into colours and UTF-8 text into QString, and builds the small widgets and
 * layouts that blocks assemble. The text and symbol views paint themselves in their tint's colour
 * and take their sizes from font metrics. Rows and columns are zero-margin layouts that callers
 * fill, and a column can be emptied and filled again.
 */
#include "Ulmar_Kovel/Blocks/BlockKit.h"

#include "Ulmar_Kovel/Shell/StatusSymbols.h"

#include <QEnterEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>

namespace ulmar {

QColor tintColour(Tint tint) {
    switch (tint) {
    case Tint::primary:
        return QColor::fromRgbF(1, 1, 1);
    case Tint::secondary:
        return QColor::fromRgbF(1, 1, 1, 0.62f);
    case Tint::faint:
        return QColor::fromRgbF(1, 1, 1, 0.16f);
    case Tint::amber:
        return QColor::fromRgbF(1.0f, 0.7f, 0.25f);
    case Tint::amberSoft:
        return QColor::fromRgbF(1.0f, 0.7f, 0.25f, 0.9f);
    case Tint::green:
        return QColor::fromRgbF(0.3f, 0.8f, 0.45f);
    case Tint::orange:
        return QColor::fromRgbF(1.0f, 0.584f, 0.0f);
    }
    // Reached only for a value outside the listed tints.
    return Qt::white;
}

QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString menuText(std::string_view text) {
    // Qt reads a single & as a shortcut marker, and doubling it shows one &: "A & B" becomes "A &&
    // B".
    return qText(text).replace('&', "&&");
}

namespace {

QFont fontOf(double pointSize) {
    QFont font;
    font.setPointSizeF(pointSize);
    return font;
}

} // namespace

BlockText::BlockText(std::string_view text, Tint tint, double pointSize, QWidget* parent)
    : QWidget(parent), text_(qText(text)), colour_(tintColour(tint)) {
    setFont(fontOf(pointSize));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setToolTipDuration(-1);
}

BlockText& BlockText::elideMiddle() {
    elide_ = Qt::ElideMiddle;
    return *this;
}

BlockText& BlockText::keepWhole() {
    elide_ = Qt::ElideNone;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return *this;
}

BlockText& BlockText::monospacedDigits() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(this->font().pointSizeF());
    setFont(font);
    return *this;
}

BlockText& BlockText::setWeight(QFont::Weight weight) {
    QFont font = this->font();
    font.setWeight(weight);
    setFont(font);
    return *this;
}

QSize BlockText::sizeHint() const {
    QFontMetrics metrics(font());
    // The width is the text's advance plus one pixel, and the height is one line of the font.
    return {metrics.horizontalAdvance(text_) + 1, metrics.height()};
}

QSize BlockText::minimumSizeHint() const {
    if (elide_ == Qt::ElideNone) return sizeHint();
    QFontMetrics metrics(font());
    // Elided text may shrink to one wide letter and an ellipsis, but never below its full width
    // when that is narrower.
    return {std::min(sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("W…"))),
            metrics.height()};
}

void BlockText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(colour_);
    QFontMetrics metrics(font());
    // Elision is worked out at paint time against the current width, so a resize needs no new
    // text.
    QString shown = elide_ == Qt::ElideNone ? text_ : metrics.elidedText(text_, elide_, width());
    // Drawn as text, never as markup.
    painter.drawText(rect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

SymbolView::SymbolView(std::string_view name, Tint tint, double pointSize, double frameWidth,
                       QWidget* parent)
    : QWidget(parent), name_(name), colour_(tintColour(tint)), pointSize_(pointSize) {
    QFontMetrics metrics(fontOf(pointSize));
    setFixedSize(static_cast<int>(frameWidth), metrics.height());
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The symbol's square is 1.25 times the point size, centred by integer division: point size 12
    // gives a side of 15, and in a frame 20 wide it starts at x = 2.
    int side = static_cast<int>(pointSize_ * 1.25);
    QRect box((width() - side) / 2, (height() - side) / 2, side, side);
    statusSymbol(name_, colour_).paint(&painter, box);
}

PlainButton::PlainButton(const QString& title, Tint tint, double pointSize, QWidget* parent)
    : QPushButton(title, parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFont(fontOf(pointSize));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QColor colour = tintColour(tint);
    // Colours are written as #AARRGGBB so their alpha survives; a disabled button takes the faint
    // tint.
    setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }"
                       "QPushButton:disabled { color: %2; }")
            .arg(colour.name(QColor::HexArgb), tintColour(Tint::faint).name(QColor::HexArgb)));
}

PlainButton* PlainButton::link(const QString& title, Tint tint, QWidget* parent) {
    // Links use 12 points and a chevron icon of 9 by 9 pixels.
    auto* button = new PlainButton(title, tint, 12, parent);
    button->setIcon(statusSymbol("chevron.forward", tintColour(tint)));
    button->setIconSize(QSize(9, 9));
    button->setLayoutDirection(Qt::RightToLeft); // the chevron after the text
    return button;
}

BlockText* revurHeading(std::string_view title, QWidget* parent) {
    return new BlockText(title, Tint::secondary, 12, parent);
}

HoverRow::HoverRow(QWidget* parent) : QWidget(parent), row_(blockRow(this)) {
    setAttribute(Qt::WA_Hover);
}

void HoverRow::setHovered(bool hovered) {
    // onHover is called only on a change, so repeated enter or leave events do not fire it twice.
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    if (onHover) onHover(hovered);
}

void HoverRow::enterEvent(QEnterEvent*) {
    setHovered(true);
}

void HoverRow::leaveEvent(QEvent*) {
    setHovered(false);
}

QHBoxLayout* blockRow(QWidget* owner, int spacing) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->setAlignment(Qt::AlignVCenter);
    return row;
}

BlockColumn::BlockColumn(int spacing, QWidget* parent)
    : QWidget(parent), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(spacing);
    column_->setAlignment(Qt::AlignTop | Qt::AlignLeading);
}

void BlockColumn::clear() {
    // takeAt(0) returns null once the layout is empty, which ends the loop. Deleting the item
    // frees only the layout entry; its widget is hidden at once and deleted later.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater(); // a child may be inside its own event handler
        }
        delete item;
    }
}

} // namespace ulmar
