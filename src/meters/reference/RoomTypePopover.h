#pragma once
// A small list chooser of room types (or anything with a description): a click on a row hands
// the row to the caller's result callback and then tells the delegate, which closes the
// chooser.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "meters/reference/RoomType.h"
#include "platform/ui/ViewController.h"

class QTableWidget;

class RoomTypePopoverVCDelegate {
public:
    virtual ~RoomTypePopoverVCDelegate() = default;
    virtual void dismissThePopover() = 0;
};

class RoomTypePopover : public platform::ViewController {
    Q_OBJECT
public:
    using Result = std::function<void(int32_t row)>;
    RoomTypePopover(std::vector<std::shared_ptr<RoomType>> list, Result result, QWidget* parent = nullptr);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    int numberOfRows() const { return int(graphTypeList.size()); }
    // The row's text: the entry's description, or "out of bounds" beyond the list.
    QString titleForRow(int row) const;
    void didSelectRow(int row);
    unsigned supportedInterfaceOrientations() const { return 30; }

    RoomTypePopoverVCDelegate* delegate() const { return delegate_; }
    void setDelegate(RoomTypePopoverVCDelegate* d) { delegate_ = d; }
    QTableWidget* table() const { return table_; }

    std::vector<std::shared_ptr<RoomType>> graphTypeList;

private:
    void reload();
    Result result_;
    RoomTypePopoverVCDelegate* delegate_ = nullptr;
    QTableWidget* table_ = nullptr;
};
