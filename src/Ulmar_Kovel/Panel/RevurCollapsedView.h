#pragma once

#ifndef Q_MOC_RUN
#include "Ulmar_Kovel/Panel/ClosedPanel.h"
#endif

#include <QPainterPath>
#include <QWidget>
#include <functional>

namespace ulmar {

/// The closed panel: two ears beside the revur, or a capsule under the menu bar. It only
/// paints what `ClosedPanel` decides; a click on it is the controller's.
class RevurCollapsedView final : public QWidget {
    Q_OBJECT
public:
    using State = std::function<const RevurState&()>;
    RevurCollapsedView(State state, const RevurSettings& settings, double gap, double height,
                       QWidget* parent = nullptr);

    /// Reads the state again; repaints only when an ear changed.
    void refresh();

    const EarItem& left() const { return left_; }
    const EarItem& right() const { return right_; }
    QSize sizeHint() const override;
    /// The black shape at the view's size: ears under the revur, or a capsule.
    QPainterPath shape() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    State state_;
    const RevurSettings& settings_;
    double gap_;
    double height_;
    EarItem left_;
    EarItem right_;
};

} // namespace ulmar
