#include "platform/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <QDateTime>

namespace platform {
namespace {
std::mutex logMutex;
std::vector<std::string>* captured = nullptr;
int captureDepth = 0;
bool echo = true;
}  // namespace

void logLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (captured) captured->push_back(line);
    if (echo) {
        const QByteArray ts = QDateTime::currentDateTime().toString("HH:mm:ss.zzz").toUtf8();
        std::fprintf(stderr, "%s quorvex: %s\n", ts.constData(), line.c_str());
    }
}

void logf(const char* fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    logLine(line);
}

void setLogEcho(bool on) {
    std::lock_guard<std::mutex> lock(logMutex);
    echo = on;
}

LogCapture::LogCapture() {
    std::lock_guard<std::mutex> lock(logMutex);
    if (captureDepth++ == 0) captured = new std::vector<std::string>();
}

LogCapture::~LogCapture() {
    std::lock_guard<std::mutex> lock(logMutex);
    if (--captureDepth == 0) {
        delete captured;
        captured = nullptr;
    }
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(logMutex);
    return captured ? *captured : std::vector<std::string>{};
}

bool LogCapture::contains(const std::string& fragment) const { return count(fragment) > 0; }

int LogCapture::count(const std::string& fragment) const {
    int n = 0;
    for (const auto& l : lines())
        if (l.find(fragment) != std::string::npos) ++n;
    return n;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(logMutex);
    if (captured) captured->clear();
}

}  // namespace platform
