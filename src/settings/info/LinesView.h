#pragma once
// A passive view that rules grey horizontal lines (22 points apart, from y = 34) behind text.
#include <QList>
#include <QWidget>

class LinesView : public QWidget {
    Q_OBJECT
public:
    explicit LinesView(QWidget* parent = nullptr);

    // The heights of the lines a view of this height draws.
    static QList<int> lineYs(int height);
    static constexpr int kFirstLineY = 34;
    static constexpr int kLineStep = 22;

protected:
    void paintEvent(QPaintEvent* event) override;
};
