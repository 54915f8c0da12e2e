#pragma once

#include "Ulmar_Kovel/Blocks/BlockTint.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

class QHBoxLayout;

namespace ulmar {

/// The panel colour of a tint.
QColor tintColour(Tint tint);
/// A text for Qt from UTF-8.
QString qText(std::string_view text);
/// A text for a menu entry: "&" stands for itself, not a shortcut letter.
QString menuText(std::string_view text);

/// One line of outside or fixed text, always plain (never markup), shortened with "…" where
/// the room ends.
class BlockText final : public QWidget {
public:
    BlockText(std::string_view text, Tint tint, double pointSize, QWidget* parent = nullptr);

    BlockText& elideMiddle();
    /// Keeps its full width: never shortened or squeezed.
    BlockText& keepWhole();
    BlockText& monospacedDigits();
    BlockText& setWeight(QFont::Weight weight);

    const QString& text() const { return text_; }
    QColor colour() const { return colour_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor colour_;
    Qt::TextElideMode elide_ = Qt::ElideRight;
};

/// A symbol of the panel's set in a frame of fixed width, centred.
class SymbolView final : public QWidget {
public:
    SymbolView(std::string_view name, Tint tint, double pointSize, double frameWidth,
               QWidget* parent = nullptr);
    const std::string& name() const { return name_; }
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name_;
    QColor colour_;
    double pointSize_;
};

/// A plain (borderless) button; its label is the given widget or text.
class PlainButton final : public QPushButton {
public:
    PlainButton(const QString& title, Tint tint, double pointSize = 12, QWidget* parent = nullptr);
    /// With the link label: the text and a forward chevron 3 points apart.
    static PlainButton* link(const QString& title, Tint tint, QWidget* parent = nullptr);
};

/// The title line that opens a block.
BlockText* revurHeading(std::string_view title, QWidget* parent = nullptr);

/// A row that knows whether the pointer is over it.
class HoverRow : public QWidget {
    Q_OBJECT
public:
    explicit HoverRow(QWidget* parent = nullptr);
    QHBoxLayout* row() const { return row_; }
    bool hovered() const { return hovered_; }
    /// Also called when the pointer enters or leaves.
    void setHovered(bool hovered);
    std::function<void(bool)> onHover;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QHBoxLayout* row_;
    bool hovered_ = false;
};

/// A horizontal row with the blocks' spacing of 8 points.
QHBoxLayout* blockRow(QWidget* owner, int spacing = 8);

/// A block's column: children at the leading edge, rebuilt whole on every `show`.
class BlockColumn : public QWidget {
public:
    explicit BlockColumn(int spacing, QWidget* parent = nullptr);

protected:
    /// Drops the children of the last `show`.
    void clear();
    QVBoxLayout* column() const { return column_; }
    void add(QWidget* widget) { column_->addWidget(widget); }

private:
    QVBoxLayout* column_;
};

} // namespace ulmar
