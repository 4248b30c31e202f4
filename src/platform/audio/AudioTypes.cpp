/*
 * Builds the text forms of ports and routes, used to tell inputs apart and to describe a route in
 * a line.
 */
#include "platform/audio/AudioTypes.h"

#include <QStringList>

namespace platform {

static QString portsText(const QList<AudioPortDescription>& ports) {
    QStringList items;
    for (const auto& p : ports) items << QStringLiteral("%1 \"%2\" (%3)").arg(p.portType, p.portName, p.UID);
    return items.join(QStringLiteral(", "));
}

QString AudioPortDescription::identity() const {
    const AudioDataSourceDescription* source = selectedSource();
    // UID "mic" with source 2 active gives "mic#2"; without a valid selected source it is just
    // "mic".
    return source ? QStringLiteral("%1#%2").arg(UID).arg(source->dataSourceID) : UID;
}

QString AudioRouteDescription::description() const {
    return QStringLiteral("inputs = (%1); outputs = (%2)").arg(portsText(inputs), portsText(outputs));
}

}  // namespace platform
