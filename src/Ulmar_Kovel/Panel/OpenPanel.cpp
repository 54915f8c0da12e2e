/*
 * Builds the open panel's widgets from the current state. rebuild empties the view's block column
 * and control row, asks BlockList which entries to show, and makes fresh widgets for each entry
 * and for the control row. Model and settings changes both go through scheduleRebuild, which
 * merges them into one posted rebuild and waits while a popup menu is open. Buttons forward to the
 * view's actions or to the Services callbacks, and each callback is checked before it is called.
 * An event filter on the view handles file drags: it sets a dropping flag that changes the entry
 * list and shows a dashed frame, then passes dropped paths to addToShelf.
 */
#include "Ulmar_Kovel/Panel/OpenPanel.h"

#include "BrennCore/Store/WorkQueues.h"
#include "Platform/Calendar.h"
#include "Ulmar_Kovel/Model/RevurModel.h"
#include "Ulmar_Kovel/Panel/ControlRow.h"
#include "Ulmar_Kovel/Panel/NoticeRow.h"
#include "Ulmar_Kovel/Panel/PanelPaint.h"
#include "Ulmar_Kovel/Panel/QueueRows.h"
#include "Ulmar_Kovel/Panel/QuotaRows.h"
#include "Ulmar_Kovel/Panel/RequestRows.h"
#include "Ulmar_Kovel/Panel/RowParts.h"
#include "Ulmar_Kovel/Panel/SessionRows.h"
#include "Ulmar_Kovel/Shell/MainThreadExecutor.h"
#include "Ulmar_Kovel/Shell/StatusSymbols.h"
#include "Ulmar_Kovel/Shell/Texts.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace ulmar {

namespace {

QColor paint(const RevurPalette::Colour& colour) {
    return PanelPaint::colour(colour);
}

// Passes the size explicitly, so a string_view that is not null-terminated is read as exactly its
// size in UTF-8 bytes.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// Outside text as plain text, never as markup.
QLabel* label(std::string_view text, double size,
              const RevurPalette::Colour& colour = RevurPalette::white,
              QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel;
    // QLabel's default AutoText may treat text that looks like HTML as rich text; PlainText shows
    // tags and entities literally.
    label->setTextFormat(Qt::PlainText);
    label->setText(qs(text));
    label->setFont(PanelPaint::font(size, weight));
    // The colour is set through the palette's WindowText role, not a style sheet, so the label's
    // font set above is left as it is.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, paint(colour));
    label->setPalette(palette);
    return label;
}

/// One line of text cut where it does not fit (at the tail or in the middle).
class ElidedText final : public QWidget {
public:
    // The vertical policy is Fixed, so a row built from these stays one text line high, whatever
    // room the layout offers.
    ElidedText(std::string_view text, const QFont& font, QColor colour,
               Qt::TextElideMode mode = Qt::ElideRight)
        : text_(qs(text)), colour_(colour), mode_(mode) {
        setFont(font);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Asks for the text's full advance plus one pixel, so the text is not cut when the layout
    // gives it exactly the hinted width.
    QSize sizeHint() const override {
        QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text_) + 1, metrics.height()};
    }
    // A minimum width of 0 lets a layout squeeze this widget to nothing. Long text is then elided
    // at paint time instead of widening the row.
    QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(colour_);
        QFontMetrics metrics(font());
        // Elision is worked out again from the current width on every paint, so a resize needs no
        // bookkeeping here. ElideMiddle keeps both ends of the text.
        painter.drawText(rect(), Qt::AlignLeading | Qt::AlignVCenter,
                         metrics.elidedText(text_, mode_, width()));
    }

private:
    QString text_;
    QColor colour_;
    Qt::TextElideMode mode_;
};

/// A symbol of the one symbol table, centred in a frame.
class SymbolMark final : public QWidget {
public:
    SymbolMark(std::string_view name, QColor colour, double size, int frameWidth = 0)
        : name_(name), colour_(colour), size_(size) {
        // The side is the symbol size rounded up plus one pixel on each edge; size 9 gives an
        // 11-pixel square. A frameWidth of 12 then widens it to 12×11, so symbols of different
        // sizes line up in one column.
        int side = static_cast<int>(std::ceil(size)) + 2;
        setFixedSize(std::max(frameWidth, side), side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QRectF box(0, 0, size_, size_);
        // The symbol's box is exactly size×size, centred in the larger frame so the extra pixels
        // fall evenly on both sides.
        box.moveCenter(QRectF(rect()).center());
        paintStatusSymbol(painter, box, name_, colour_);
    }

private:
    std::string name_;
    QColor colour_;
    double size_;
};

/// The waiting session's filled circle.
class Dot final : public QWidget {
public:
    Dot(double size, QColor colour) : size_(size), colour_(colour) {
        // The size is truncated and padded by 2. For size 8 the widget is 10×10 and the circle
        // spans 1 to 9, so the antialiased edge stays inside the widget.
        setFixedSize(static_cast<int>(size) + 2, static_cast<int>(size) + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(QRectF(1, 1, size_, size_));
    }

private:
    double size_;
    QColor colour_;
};

/// A quota cell's bar: the track and, while known, the part left.
class QuotaBar final : public QWidget {
public:
    QuotaBar(std::optional<std::int64_t> fill, QColor colour) : fill_(fill), colour_(colour) {
        // The height comes from QuotaRows::barHeight, so the bar and the width sums in
        // QuotaRows::barWidth use the same measure.
        setFixedHeight(static_cast<int>(QuotaRows::barHeight));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // A radius of half the height gives the track and the fill round ends.
        double radius = QuotaRows::barHeight / 2;
        painter.setBrush(paint(RevurPalette::track));
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        // With no known fill, only the empty track is drawn.
        if (!fill_) return;
        painter.setBrush(colour_);
        // The filled width comes from QuotaRows::barWidth, given this widget's current width and
        // the fill. It is drawn over the track from the left edge.
        painter.drawRoundedRect(QRectF(0, 0, QuotaRows::barWidth(width(), *fill_), height()),
                                radius, radius);
    }

private:
    std::optional<std::int64_t> fill_;
    QColor colour_;
};

/// The request's text: selectable plain text, left to right in every language, as high as its
/// lines up to the box's limit, then scrolling.
class RequestText final : public QTextEdit {
public:
    explicit RequestText(std::string_view text) {
        setReadOnly(true);
        setAcceptRichText(false);
        setAcceptDrops(false);
        // The widget's layout direction and, further down, the document's text direction are both
        // forced to left-to-right. A right-to-left interface then neither mirrors the box nor
        // reorders the request's text.
        setLayoutDirection(Qt::LeftToRight);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Long words with no break point wrap anywhere, because horizontal scrolling is switched
        // off below.
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(12); // 11.5 points
        setFont(mono);
        setFrameShape(QFrame::NoFrame);
        setStyleSheet("QTextEdit { background: rgba(255,255,255,23); border-radius: 7px;"
                      " color: white; }");
        // The 8-pixel margin is part of the document size that fit measures, so it counts toward
        // the height.
        document()->setDocumentMargin(8);
        QTextOption option = document()->defaultTextOption();
        option.setTextDirection(Qt::LeftToRight);
        document()->setDefaultTextOption(option);
        setPlainText(qs(text));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The first fit uses a 360-pixel width because the widget has no real width yet.
        // resizeEvent fits again once the layout sizes it.
        fit(360);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        // Fits to the viewport width, which excludes the frame and any shown scrollbar, so
        // wrapping matches the area the text is actually drawn in.
        fit(viewport()->width());
    }

private:
    // The height is the laid-out document height, rounded up and capped at
    // AsksBlock::boxMaxHeight. A document 90 pixels high under the cap gives a 90-pixel box; a
    // taller one stops at the cap and the scrollbar set up in the constructor takes over.
    void fit(int width) {
        document()->setTextWidth(width);
        int wanted = static_cast<int>(std::ceil(document()->size().height()));
        int height = std::min(wanted, static_cast<int>(AsksBlock::boxMaxHeight));
        // setFixedHeight runs only on a change. A new height causes another resize event and a
        // second fit, which finds the height already right and stops.
        if (this->height() != height) setFixedHeight(height);
    }
};

/// A plain-style button: text (and a symbol after it), no frame, kept at its natural size.
QToolButton* plainButton(std::string_view text, std::string_view tooltip, double size,
                         const RevurPalette::Colour& colour, std::string_view symbol = {},
                         double symbolSize = 9) {
    // autoRaise plus the style sheet below turn the tool button into bare coloured text; a Fixed
    // size policy keeps it at its natural size in any row.
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setText(qs(text));
    button->setToolTip(qs(tooltip));
    button->setFont(PanelPaint::font(size));
    if (!symbol.empty()) {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setLayoutDirection(Qt::RightToLeft); // the symbol after the label
        button->setIcon(statusSymbol(symbol, paint(colour)));
        button->setIconSize(QSize(static_cast<int>(symbolSize), static_cast<int>(symbolSize)));
    }
    // The style sheet removes the border, the padding and the menu arrow, so buttons that carry
    // menus look like the others. HexArgb keeps the colour's alpha.
    button->setStyleSheet(
        "QToolButton { border: none; padding: 0; color: " + paint(colour).name(QColor::HexArgb) +
        "; } QToolButton::menu-indicator { image: none; width: 0; }");
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

QToolButton* openButton(std::string_view tooltip) {
    return plainButton(Texts::shown(RowParts::openText), tooltip, 12, RevurPalette::white,
                       RowParts::openSymbol);
}

// Returns a bare container; when layout is given, the box layout is handed back through it. Zero
// margins mean nested stacks add only the spacing asked for.
QWidget* stack(QBoxLayout::Direction direction, int spacing, QBoxLayout** layout = nullptr) {
    auto* widget = new QWidget;
    auto* box = new QBoxLayout(direction, widget);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    if (layout) *layout = box;
    return widget;
}

/// A queue row: tells its owner when the pointer comes and goes.
class HoverRow final : public QWidget {
public:
    explicit HoverRow(std::function<void(bool)> onHover) : onHover_(std::move(onHover)) {
        // WA_Hover makes the widget receive hover events as the pointer crosses it, so enter and
        // leave are reported while no button is pressed.
        setAttribute(Qt::WA_Hover);
    }

protected:
    // Enter reports true and leave reports false; the owner's callback decides what to show.
    void enterEvent(QEnterEvent*) override { onHover_(true); }
    void leaveEvent(QEvent*) override { onHover_(false); }

private:
    std::function<void(bool)> onHover_;
};

/// The dashed frame over the panel while files are dragged over it.
class DropFrame final : public QWidget {
public:
    explicit DropFrame(QWidget* parent) : QWidget(parent) {
        // Mouse events pass through the frame to the panel beneath it; drag events are handled by
        // OpenPanel's filter on the view.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(255, 255, 255, 128), 1.5);
        // Qt measures dash patterns in pen widths, so dividing by the 1.5 width gives 5-pixel
        // dashes and 4-pixel gaps.
        pen.setDashPattern({5 / 1.5, 4 / 1.5});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so insetting by 3 plus half of the 1.5 width puts the
        // stroke's outer edge 3 pixels inside the view.
        double inset = 3 + 0.75; // stroked inside its edge
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                                RevurExpandedView::cornerRadius, RevurExpandedView::cornerRadius);
    }
};

void clear(QLayout* layout) {
    // Takes items from the front until the layout is empty, recursing into nested layouts. Widgets
    // marked with OpenPanel::keptProperty are only hidden and detached, so whoever made them can
    // reuse them. All other widgets are handed to deleteLater, which frees them once control is
    // back in the event loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            if (!widget->property(OpenPanel::keptProperty).toBool()) widget->deleteLater();
        }
        if (QLayout* inner = item->layout()) clear(inner);
        delete item;
    }
}

} // namespace

// The lambdas hold the model by reference, so the model must outlive the returned Services.
// observe ties each connection to context, so Qt drops the connection when context is destroyed.
// blockView, sparkView and timerMenu are left empty, and every use of them checks for that first.
OpenPanel::Services OpenPanel::systemServices(RevurModel& model, NoticeActionSinks notices,
                                              std::function<void()> keepOpenForDrop) {
    return Services{
        .state = [&model]() -> const RevurState& { return model.state(); },
        .settings = model.settings(),
        .observe =
            [&model](QObject* context, std::function<void()> callback) {
                QObject::connect(&model, &RevurModel::changed, context, std::move(callback));
            },
        .refresh = [&model](bool force) { model.refresh(force); },
        .chooseAwake = [&model](KeepAwake::Mode mode) { model.chooseAwake(mode); },
        .addToShelf = [&model](const std::vector<std::string>& paths) { model.addToShelf(paths); },
        .keepOpenForDrop = std::move(keepOpenForDrop),
        .notices = std::move(notices),
        .main = MainThreadExecutor::shared(),
        .background = backgroundExecutor(),
        .dataFolder = model.services().dataFolder,
        .blockView = {},
        .sparkView = {},
        .timerMenu = {},
    };
}

OpenPanel::OpenPanel(RevurExpandedView& view, Services services)
    : QObject(&view), view_(view), s_(std::move(services)) {
    view_.setAcceptDrops(true);
    view_.installEventFilter(this);
    // The frame is a direct child of the view and stays outside the layouts that clear empties, so
    // rebuilds never delete it.
    dropFrame_ = new DropFrame(&view_);
    dropFrame_->hide();
    // Model changes and settings changes both only post a rebuild, so a burst of either ends in a
    // single rebuild.
    if (s_.observe) s_.observe(this, [this] { scheduleRebuild(); });
    int token = s_.settings.observe([this] { scheduleRebuild(); });
    connect(this, &QObject::destroyed,
            [&settings = s_.settings, token] { settings.unobserve(token); });
    // The first build runs at once, so the view has content before any change arrives.
    rebuild();
}

void OpenPanel::scheduleRebuild() {
    // The model publishes several values in a row; one redraw serves them all.
    if (rebuildPosted_) return;
    // The flag is cleared only when a rebuild really runs. Calls that arrive while a rebuild waits
    // for a menu to close therefore merge into it as well.
    rebuildPosted_ = true;
    // A zero-delay timer runs after the current event and any changes published with it have been
    // handled.
    QTimer::singleShot(0, this, [this] { rebuildOnceNoMenuIsOpen(); });
}

void OpenPanel::rebuildOnceNoMenuIsOpen() {
    // A rebuild deletes the buttons that own the menus: an open menu would vanish under the
    // pointer at the next refresh. The rebuild waits until the menu has closed.
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        // During aboutToHide the menu is still the active popup, so the check is retried from
        // another zero-delay timer rather than straight away. SingleShotConnection stops one menu
        // from queuing repeated retries. If another menu is open by then, the wait starts again on
        // it.
        connect(
            menu, &QMenu::aboutToHide, this,
            [this] { QTimer::singleShot(0, this, [this] { rebuildOnceNoMenuIsOpen(); }); },
            Qt::SingleShotConnection);
        return;
    }
    rebuildPosted_ = false;
    rebuild();
}

void OpenPanel::rebuild() {
    // Both areas are emptied before the new state is read, so no old widget stays next to new
    // ones.
    clear(view_.blockColumn());
    clear(view_.controlRow());
    const RevurState& state = s_.state();
    // The entry list depends on dropping_, so starting or ending a drag changes what is listed.
    // shown_ keeps the list the widgets were built from.
    shown_ = BlockList::entries(state, s_.settings, dropping_);
    for (BlockList::Entry entry : shown_)
        if (QWidget* widget = entryView(entry)) view_.blockColumn()->addWidget(widget);
    fillControlRow();
    // Tells the view's layout that its size hint may have changed after the content was swapped.
    view_.updateGeometry();
}

QWidget* OpenPanel::entryView(BlockList::Entry entry) {
    using Entry = BlockList::Entry;
    const RevurState& state = s_.state();
    // A null result means the entry has nothing to show, and rebuild adds nothing for it.
    switch (entry) {
    case Entry::asks:
        return asksBlock();
    case Entry::sessions:
        return sessionsSection();
    case Entry::notices:
        return noticeSection();
    case Entry::quota:
        return quotaBlock();
    case Entry::queue:
        return queueBlock();
    case Entry::hint:
        // The optional is dereferenced without a check, so this relies on BlockList listing the
        // hint entry only when hint returns a value.
        return textLine(*BlockList::hint(state, s_.settings), BlockList::hintSymbol.data());
    case Entry::empty:
        return textLine(BlockList::emptyText(state, s_.settings), nullptr);
    default:
        // Entries not drawn here go to the blockView callback with the view's actions; without
        // that callback they show nothing.
        return s_.blockView ? s_.blockView(entry, view_.actions()) : nullptr;
    }
}

QWidget* OpenPanel::textLine(const std::string& text, const char* symbol) {
    QBoxLayout* row = nullptr;
    auto* line = stack(QBoxLayout::LeftToRight, 6, &row);
    if (symbol) row->addWidget(new SymbolMark(symbol, paint(RevurPalette::secondary), 11));
    // A line with a symbol uses 12-point text and one without uses 13. The stretch factor of 1
    // below gives the wrapping label all remaining width.
    auto* words = label(text, symbol ? 12 : 13, RevurPalette::secondary);
    words->setWordWrap(true);
    row->addWidget(words, 1);
    return line;
}

QWidget* OpenPanel::asksBlock() {
    const RevurState& state = s_.state();
    // Each row becomes a head (symbol, elided title, open button), an elided caption, the request
    // text, an optional warning line and an optional note. The accent colour comes from
    // ClosedPanel::accent and the settings.
    auto content = AsksBlock::content(state);
    auto accent = paint(ClosedPanel::accent(s_.settings));
    QBoxLayout* block = nullptr;
    auto* widget = stack(QBoxLayout::TopToBottom, 12, &block);
    for (const auto& row : content.rows) {
        QBoxLayout* column = nullptr;
        auto* rowWidget = stack(QBoxLayout::TopToBottom, 6, &column);
        rowWidget->setAccessibleName(qs(row.title));

        QBoxLayout* head = nullptr;
        auto* headWidget = stack(QBoxLayout::LeftToRight, 6, &head);
        head->addWidget(new SymbolMark(AsksBlock::symbol, accent, 11));
        head->addWidget(new ElidedText(row.title, PanelPaint::font(13, QFont::Medium), accent), 1);
        head->addSpacing(8);
        auto* open = openButton(AsksBlock::openTooltip);
        connect(open, &QToolButton::clicked, this,
                [onOpen = view_.actions().onOpen, item = row.item] {
                    if (onOpen) onOpen(item);
                });
        head->addWidget(open);
        column->addWidget(headWidget);

        column->addWidget(
            new ElidedText(row.caption, PanelPaint::font(12), paint(RevurPalette::secondary)));
        column->addWidget(new RequestText(row.text));
        if (row.cutLine) {
            QBoxLayout* cut = nullptr;
            auto* cutWidget = stack(QBoxLayout::LeftToRight, 4, &cut);
            cut->addWidget(new SymbolMark(AsksBlock::cutSymbol, paint(RevurPalette::warning), 11));
            auto* words = label(*row.cutLine, 12, RevurPalette::warning);
            words->setWordWrap(true);
            cut->addWidget(words, 1);
            column->addWidget(cutWidget);
        }
        if (row.note) {
            auto* note = label(*row.note, 12, RevurPalette::secondary);
            note->setWordWrap(true);
            // Caps the note at two lines plus 2 pixels. With a 15-pixel line spacing that is 32
            // pixels, and longer notes are clipped.
            note->setMaximumHeight(2 * QFontMetrics(note->font()).lineSpacing() + 2);
            column->addWidget(note);
        }
        block->addWidget(rowWidget);
    }
    if (content.more) block->addWidget(label(*content.more, 12, RevurPalette::secondary));
    return widget;
}

QWidget* OpenPanel::sessionsSection() {
    auto content = SessionRows::content(s_.state(), s_.settings);
    // Returning null when there are no rows leaves the section out of the column entirely.
    if (content.rows.empty()) return nullptr;
    QBoxLayout* section = nullptr;
    auto* widget = stack(QBoxLayout::TopToBottom, 10, &section);
    for (const auto& row : content.rows) {
        QBoxLayout* line = nullptr;
        auto* rowWidget = stack(QBoxLayout::LeftToRight, 8, &line);
        QBoxLayout* text = nullptr;
        auto* textWidget = stack(QBoxLayout::TopToBottom, 2, &text);
        QBoxLayout* head = nullptr;
        auto* headWidget = stack(QBoxLayout::LeftToRight, 6, &head);
        // A row shows a filled dot, a check mark or no mark at all, each in its own mark colour.
        if (row.mark == SessionRows::Mark::dot)
            head->addWidget(new Dot(8, paint(row.markColour)));
        else if (row.mark == SessionRows::Mark::check)
            head->addWidget(new SymbolMark("checkmark", paint(row.markColour), 10));
        head->addWidget(
            new ElidedText(row.title, PanelPaint::font(13, QFont::Medium), paint(row.titleColour)),
            1);
        text->addWidget(headWidget);
        auto* detail = label(row.detail, 12, RevurPalette::secondary);
        detail->setWordWrap(true);
        detail->setMaximumHeight(2 * QFontMetrics(detail->font()).lineSpacing() + 2);
        text->addWidget(detail);
        line->addWidget(textWidget, 1);
        line->addSpacing(8);
        if (row.openTooltip) {
            auto* open = openButton(*row.openTooltip);
            connect(open, &QToolButton::clicked, this,
                    [onOpen = view_.actions().onOpen, item = row.item] {
                        if (onOpen) onOpen(item);
                    });
            // AlignTop keeps the open button level with the title when the detail wraps to two
            // lines.
            line->addWidget(open, 0, Qt::AlignTop);
        }
        section->addWidget(rowWidget);
    }
    if (content.more) section->addWidget(label(*content.more, 12, RevurPalette::secondary));
    return widget;
}

QWidget* OpenPanel::noticeSection() {
    const RevurState& state = s_.state();
    QBoxLayout* section = nullptr;
    auto* widget = stack(QBoxLayout::TopToBottom, 7, &section);
    for (const auto& notice : BlockList::listedNotices(state))
        section->addWidget(new NoticeRow(notice, view_.actions().onAct, true, state.veskoTalks,
                                         state.veskoInstalled, s_.notices));
    return widget;
}

QWidget* OpenPanel::quotaBlock() {
    const RevurState& state = s_.state();
    auto calendar = platform::Calendar::current();
    std::string locale = platform::Calendar::userLocale();
    // moreOf_ is a member, so which sections are unfolded survives each rebuild. The calendar and
    // the user's locale are read again on every build.
    auto content = QuotaRows::content(state, s_.settings, moreOf_, {calendar, locale});
    QBoxLayout* block = nullptr;
    auto* widget = stack(QBoxLayout::TopToBottom, 8, &block);

    QBoxLayout* head = nullptr;
    auto* headWidget = stack(QBoxLayout::LeftToRight, 6, &head);
    head->addWidget(label(Texts::shown("Осталось"), 12, RevurPalette::secondary));
    head->addStretch(1);
    auto* refresh = plainButton(content.buttonText, QuotaRows::refreshTooltip, 12,
                                RevurPalette::secondary, "arrow.clockwise");
    refresh->setLayoutDirection(Qt::LeftToRight); // the symbol before the label
    // Whether the refresh button is enabled is decided by QuotaRows::content, not by this code.
    refresh->setEnabled(content.buttonEnabled);
    // The refresh is forced (true), unlike the queue's refresh after a mark, which passes false.
    connect(refresh, &QToolButton::clicked, this, [refresh = s_.refresh] {
        if (refresh) refresh(true);
    });
    head->addWidget(refresh);
    block->addWidget(headWidget);
    if (content.empty) block->addWidget(label(*content.empty, 13, RevurPalette::secondary));

    // Each cell stacks the value, the bar, an optional reset line and an optional forecast. The
    // stretch at the bottom keeps everything at the top when cells in one row differ in height.
    auto cellView = [](const QuotaRows::Cell& cell) {
        QBoxLayout* column = nullptr;
        auto* widget = stack(QBoxLayout::TopToBottom, 3, &column);
        column->addWidget(
            new ElidedText(cell.value, PanelPaint::font(13), paint(cell.valueColour)));
        column->addWidget(new QuotaBar(cell.fill, paint(cell.barColour)));
        if (cell.reset)
            column->addWidget(
                new ElidedText(*cell.reset, PanelPaint::font(11), paint(RevurPalette::secondary)));
        if (cell.forecast) {
            auto* forecast =
                new ElidedText(*cell.forecast, PanelPaint::font(11), paint(RevurPalette::warning));
            forecast->setToolTip(qs(QuotaRows::forecastTooltip));
            column->addWidget(forecast);
        }
        column->addStretch(1);
        return widget;
    };

    for (const auto& section : content.sections) {
        QBoxLayout* sectionLayout = nullptr;
        auto* sectionWidget = stack(QBoxLayout::TopToBottom, 6, &sectionLayout);
        QBoxLayout* main = nullptr;
        auto* mainWidget = stack(QBoxLayout::LeftToRight, 12, &main);
        QBoxLayout* name = nullptr;
        auto* nameWidget = stack(QBoxLayout::TopToBottom, 2, &name);
        // The name column and each scope title further down share QuotaRows::nameWidth, so scope
        // cells line up under the section's cells.
        nameWidget->setFixedWidth(static_cast<int>(QuotaRows::nameWidth));
        name->addWidget(
            new ElidedText(section.name, PanelPaint::font(13, QFont::DemiBold), Qt::white));
        QBoxLayout* read = nullptr;
        auto* readWidget = stack(QBoxLayout::LeftToRight, 3, &read);
        if (section.read.warning)
            read->addWidget(
                new SymbolMark("exclamationmark.triangle.fill", paint(RevurPalette::warning), 9));
        read->addWidget(
            new ElidedText(section.read.age, PanelPaint::font(11), paint(RevurPalette::secondary)),
            1);
        // convertFromPlainText keeps the tooltip from being read as markup while still letting it
        // wrap.
        readWidget->setToolTip(Qt::convertFromPlainText(qs(section.read.tooltip)));
        name->addWidget(readWidget);
        // A spark line is added only when there is data, a sparkView callback is set, and that
        // callback returns a widget.
        if (!section.spark.empty() && s_.sparkView)
            if (QWidget* spark = s_.sparkView(section.spark, state.now)) {
                name->addSpacing(2);
                name->addWidget(spark);
            }
        name->addStretch(1);
        main->addWidget(nameWidget, 0, Qt::AlignTop);
        for (const auto& cell : section.cells)
            main->addWidget(cellView(cell), 1, Qt::AlignTop);
        sectionLayout->addWidget(mainWidget);

        if (section.toggle) {
            auto* toggle = plainButton(*section.toggle, {}, 11, RevurPalette::secondary,
                                       section.unfolded ? "chevron.down" : "chevron.forward", 8);
            toggle->setLayoutDirection(Qt::LeftToRight); // the chevron before the label
            // The click flips this section's id in moreOf_ and posts a rebuild rather than
            // rebuilding here. The clicked button therefore stays alive until its handler returns.
            connect(toggle, &QToolButton::clicked, this, [this, id = section.id] {
                QuotaRows::toggle(moreOf_, id);
                scheduleRebuild();
            });
            sectionLayout->addWidget(toggle, 0, Qt::AlignLeading);
        }
        for (const auto& scope : section.scopes) {
            QBoxLayout* row = nullptr;
            auto* rowWidget = stack(QBoxLayout::LeftToRight, 12, &row);
            auto* title = label(scope.scope, 12, RevurPalette::secondary);
            title->setWordWrap(true);
            title->setFixedWidth(static_cast<int>(QuotaRows::nameWidth));
            title->setMaximumHeight(2 * QFontMetrics(title->font()).lineSpacing() + 2);
            row->addWidget(title, 0, Qt::AlignTop);
            for (const auto& cell : scope.cells)
                row->addWidget(cellView(cell), 1, Qt::AlignTop);
            sectionLayout->addWidget(rowWidget);
        }
        block->addWidget(sectionWidget);
    }
    return widget;
}

QWidget* OpenPanel::queueBlock() {
    const RevurState& state = s_.state();
    auto content = QueueRows::content(state);
    QBoxLayout* block = nullptr;
    auto* widget = stack(QBoxLayout::TopToBottom, 6, &block);

    QBoxLayout* head = nullptr;
    auto* headWidget = stack(QBoxLayout::LeftToRight, 6, &head);
    head->addWidget(label(content.head, 13, RevurPalette::white, QFont::Medium));
    head->addStretch(1);
    auto* open = openButton(QueueRows::openTooltip);
    connect(open, &QToolButton::clicked, this, [onOpenQueue = view_.actions().onOpenQueue] {
        if (onOpenQueue) onOpenQueue();
    });
    head->addWidget(open);
    block->addWidget(headWidget);

    // Notices in the queue block get no button (false) and a no-op action.
    for (const auto& notice : content.notices)
        block->addWidget(new NoticeRow(
            notice, [] {}, false, state.veskoTalks, state.veskoInstalled, s_.notices));

    for (const auto& row : content.rows) {
        QBoxLayout* actions = nullptr;
        auto* actionsWidget = stack(QBoxLayout::LeftToRight, 8, &actions);
        // Marking runs QueueRows::markThenRefresh with the background and main executors. The
        // non-forced refresh it passes on runs only if s_.refresh is set.
        auto mark = [this, id = row.id](JobQueue::Mark how) {
            QueueRows::markThenRefresh(s_.dataFolder, id, how, s_.background, s_.main,
                                       [refresh = s_.refresh] {
                                           if (refresh) refresh(false);
                                       });
        };
        auto* now =
            plainButton(Texts::shown("Сейчас"), QueueRows::nowTooltip, 12, RevurPalette::white);
        connect(now, &QToolButton::clicked, this, [mark] { mark(JobQueue::Mark::forced); });
        auto* remove =
            plainButton(Texts::shown("Убрать"), QueueRows::removeTooltip, 12, RevurPalette::white);
        connect(remove, &QToolButton::clicked, this, [mark] { mark(JobQueue::Mark::cancelled); });
        actions->addWidget(now);
        actions->addWidget(remove);
        // The buttons' visibility is worked out from whether this row's id is the stored hovered
        // ticket, so a rebuild under the pointer restores it.
        actionsWidget->setVisible(row.showsButtons(hoveredTicket_ == row.id));

        // The hover lives with the ticket's id, so a redraw under the pointer keeps it.
        QPointer<QWidget> shownActions = actionsWidget;
        auto* rowWidget = new HoverRow([this, row, shownActions](bool hover) {
            if (hover)
                hoveredTicket_ = row.id;
            else if (hoveredTicket_ == row.id)
                hoveredTicket_.clear();
            if (shownActions) shownActions->setVisible(row.showsButtons(hover));
        });
        auto* line = new QHBoxLayout(rowWidget);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        // A 12-pixel frame around each 9-point icon keeps the names after it aligned from row to
        // row.
        line->addWidget(new SymbolMark(row.icon, paint(RevurPalette::secondary), 9, 12));
        line->addWidget(new ElidedText(row.name, PanelPaint::font(12), Qt::white, Qt::ElideMiddle),
                        1);
        line->addSpacing(8);
        line->addWidget(actionsWidget);
        if (row.runner)
            line->addWidget(
                new ElidedText(*row.runner, PanelPaint::font(12), paint(RevurPalette::secondary)));
        line->addWidget(label(row.time, 12, RevurPalette::secondary));
        block->addWidget(rowWidget);
    }
    if (content.more) block->addWidget(label(*content.more, 12, RevurPalette::secondary));
    return widget;
}

void OpenPanel::fillControlRow() {
    const RevurState& state = s_.state();
    QBoxLayout* row = view_.controlRow();
    auto secondary = RevurPalette::secondary;
    auto onAct = view_.actions().onAct;

    // The agent menu is added only when ControlRow::showsAgentMenu allows it; the keep-awake and
    // settings buttons are always added.
    if (ControlRow::showsAgentMenu(state, s_.settings)) {
        auto* agents = plainButton(Texts::shown(ControlRow::agentLabel), ControlRow::agentTooltip,
                                   12, secondary);
        auto* menu = new QMenu(agents);
        // onAct runs before the companion command is sent, and the send is skipped when no sink is
        // set.
        auto start = [this, onAct](const HerdrAgent& agent) {
            if (onAct) onAct();
            if (s_.notices.sendCompanionCommand)
                s_.notices.sendCompanionCommand(ControlRow::newAgentCommand(agent));
        };
        // fill is a std::function so it can call itself for submenus. It captures by reference,
        // which works because it is called only within this method, at the line below. The actions
        // it adds copy start and the agent.
        std::function<void(QMenu*, const std::vector<ControlRow::AgentEntry>&)> fill =
            [&](QMenu* into, const std::vector<ControlRow::AgentEntry>& entries) {
                for (const auto& entry : entries) {
                    QString title = qs(ControlRow::menuTitle(entry.title));
                    if (entry.agent)
                        into->addAction(title, [start, agent = *entry.agent] { start(agent); });
                    else
                        fill(into->addMenu(title), entry.submenu);
                }
            };
        fill(menu, ControlRow::agentMenu(state.agents));
        agents->setMenu(menu);
        agents->setPopupMode(QToolButton::InstantPopup);
        row->addWidget(agents);
    }

    auto awakeLabel = ControlRow::keepAwakeLabel(state);
    auto* awake = plainButton(awakeLabel.text, ControlRow::keepAwakeTooltip, 12, awakeLabel.colour);
    // This icon sits before the text, because the layout direction is not reversed here as it is
    // in plainButton.
    if (awakeLabel.symbol) {
        awake->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        awake->setIcon(statusSymbol(*awakeLabel.symbol, paint(awakeLabel.colour)));
        awake->setIconSize(QSize(10, 10));
    }
    auto* awakeMenu = new QMenu(awake);
    for (const auto& entry : ControlRow::keepAwakeEntries(state.awake)) {
        // Divider entries become menu separators and carry no mode.
        if (entry.divider) {
            awakeMenu->addSeparator();
            continue;
        }
        awakeMenu->addAction(qs(ControlRow::menuTitle(entry.title)),
                             [choose = s_.chooseAwake, mode = entry.mode] {
                                 if (choose) choose(mode);
                             });
    }
    awake->setMenu(awakeMenu);
    awake->setPopupMode(QToolButton::InstantPopup);
    row->addWidget(awake);

    // An optional extra control from the timerMenu callback; it is added only if the callback
    // returns a widget.
    if (s_.timerMenu)
        if (QWidget* timer = s_.timerMenu()) row->addWidget(timer);
    // The stretch pushes the settings button to the far end of the row.
    row->addStretch(1);
    auto* settings = plainButton(Texts::shown(ControlRow::settingsText), {}, 12, secondary);
    connect(settings, &QToolButton::clicked, this, [onSettings = view_.actions().onSettings] {
        if (onSettings) onSettings();
    });
    row->addWidget(settings);
}

void OpenPanel::setDropping(bool dropping) {
    // Returns early when nothing changes, so repeated enter or leave events do not rebuild the
    // panel.
    if (dropping_ == dropping) return;
    dropping_ = dropping;
    // The frame is sized to the view each time and raised so it draws over the content.
    dropFrame_->setGeometry(view_.rect());
    dropFrame_->setVisible(dropping);
    dropFrame_->raise();
    // Rebuilds at once, because BlockList::entries reads dropping_.
    rebuild();
}

bool OpenPanel::eventFilter(QObject* watched, QEvent* event) {
    // Only the view's events are handled; events of any other watched object are left untouched.
    if (watched != &view_) return false;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        const QMimeData* data = drag->mimeData();
        // A drag is taken only when drops are enabled in the settings, it carries a URI list, and
        // that list gives at least one path. Otherwise it is ignored, but the event is still
        // consumed.
        bool files = BlockList::acceptsDrops(s_.settings) && data->hasFormat("text/uri-list") &&
                     !BlockList::droppedPaths(data->data("text/uri-list").toStdString()).empty();
        if (!files) {
            drag->ignore();
            return true;
        }
        drag->acceptProposedAction();
        setDropping(true);
        return true;
    }
    case QEvent::DragMove:
        // Every move is accepted; whether the drag may drop at all was already decided on enter.
        static_cast<QDragMoveEvent*>(event)->acceptProposedAction();
        return true;
    case QEvent::DragLeave:
        setDropping(false);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        auto paths = BlockList::droppedPaths(drop->mimeData()->data("text/uri-list").toStdString());
        // The paths and the setting are checked again on drop. If either fails, the drop is
        // refused and the frame is cleared.
        if (paths.empty() || !BlockList::acceptsDrops(s_.settings)) {
            drop->ignore();
            setDropping(false);
            return true;
        }
        drop->acceptProposedAction();
        // The paths go to the shelf first, then the panel is asked to stay open, and only then is
        // the dropping state cleared, which rebuilds the panel.
        if (s_.addToShelf) s_.addToShelf(paths);
        if (s_.keepOpenForDrop) s_.keepOpenForDrop();
        setDropping(false);
        return true;
    }
    case QEvent::Resize:
        // The frame follows the view's size. Returning false lets the view handle its own resize
        // as usual.
        if (dropFrame_) dropFrame_->setGeometry(view_.rect());
        return false;
    default:
        return false;
    }
}

} // namespace ulmar
