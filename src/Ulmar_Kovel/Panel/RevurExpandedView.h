#pragma once

// moc would follow these into system headers it cannot parse; it needs none of them.
#ifndef Q_MOC_RUN
#include "RemoteCore/Progress/LiveProgress.h"
#endif

#include <QPainterPath>
#include <QWidget>
#include <functional>

class QBoxLayout;
class QScrollArea;

namespace ulmar {

/// The open panel's frame: a black panel 440 wide hanging from the revur, holding the column of
/// blocks (scrolled past `maxBody`) and the control row under it.
class RevurExpandedView final : public QWidget {
    Q_OBJECT
public:
    /// Every action that leaves the panel; each closes the panel first.
    struct Actions {
        std::function<void()> onSettings;
        std::function<void(const LiveProgress::Item&)> onOpen;
        std::function<void()> onOpenQueue;
        std::function<void()> onAct;
    };

    static constexpr int width = 440;
    static constexpr int sidePadding = 16;
    static constexpr int topPadding = 12;
    static constexpr int bottomPadding = 10;
    static constexpr int blockSpacing = 14;
    static constexpr double cornerRadius = 14;

    RevurExpandedView(double topInset, double maxBody, Actions actions, QWidget* parent = nullptr);

    const Actions& actions() const { return actions_; }
    /// The column the blocks go into, in their order.
    QBoxLayout* blockColumn() const { return column_; }
    QBoxLayout* controlRow() const { return controlRow_; }
    /// The scrolling list that holds the column.
    QScrollArea* scroller() const { return scroller_; }
    QSize sizeHint() const override;
    /// The black panel at the view's size.
    QPainterPath shape() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitBody();

    double topInset_;
    double maxBody_;
    Actions actions_;
    QWidget* body_ = nullptr;
    QBoxLayout* column_ = nullptr;
    QBoxLayout* controlRow_ = nullptr;
    QScrollArea* scroller_ = nullptr;
};

} // namespace ulmar
