#pragma once
// Stands in for the system browser: while it lives it handles the URL schemes it was made with
// and keeps every address handed to it, in order.
#include <initializer_list>

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class OpenedUrls : public QObject {
    Q_OBJECT
public:
    explicit OpenedUrls(std::initializer_list<const char*> schemes);
    ~OpenedUrls() override;

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url); }

private:
    QStringList schemes_;
};
