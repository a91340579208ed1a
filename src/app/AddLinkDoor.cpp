/*
 * Moves importLink into a connection with the sheet as both sender and context, so the callback
 * goes with the sheet.
 */
#include "AddLinkDoor.h"

#include "web/AddLinkModel.h"

namespace kovi::app {

void connectAddLinkSheet(web::AddLinkModel& sheet, LinkImport importLink)
{
    QObject::connect(&sheet, &web::AddLinkModel::importRequested, &sheet,
                     [importLink = std::move(importLink)](const QUrl& url, const QUuid& clipId) {
                         importLink(url, clipId);
                     });
}

} // namespace kovi::app
