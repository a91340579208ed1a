#pragma once
// The Add Link sheet's door: its Add starts the link import of the address
// the sheet normalised, under the clip identifier the sheet chose.
#include <QUrl>
#include <QUuid>
#include <functional>

namespace kovi::web {
class AddLinkModel;
}

namespace kovi::app {

using LinkImport = std::function<void(const QUrl& url, const QUuid& clipId)>;

// Every Add of the sheet runs importLink once, for as long as the sheet lives.
void connectAddLinkSheet(web::AddLinkModel& sheet, LinkImport importLink);

} // namespace kovi::app
