#pragma once
// A fresh data folder for one test, with the settings store reset and pointed at it.
#include <QString>
#include <QTemporaryDir>

class TempDataDir {
public:
    TempDataDir();
    ~TempDataDir();
    QString path() const { return dir_.path(); }
    QString documents() const { return dir_.path() + "/Documents"; }
    QString file(const QString& relative) const { return dir_.path() + "/" + relative; }

private:
    QTemporaryDir dir_;
};
