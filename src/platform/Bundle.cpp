/*
 * Answers the display name, version and build number with literals fixed at compile time; the
 * fallbacks serve builds that define no macros.
 */
#include "platform/Bundle.h"

#ifndef QUORVEX_VERSION
#define QUORVEX_VERSION "0.0"
#endif
#ifndef QUORVEX_BUILD_NUMBER
#define QUORVEX_BUILD_NUMBER "0"
#endif

namespace platform {

QString Bundle::displayName() { return QStringLiteral("Quorvex"); }
QString Bundle::shortVersionString() { return QStringLiteral(QUORVEX_VERSION); }
QString Bundle::bundleVersion() { return QStringLiteral(QUORVEX_BUILD_NUMBER); }

}  // namespace platform
