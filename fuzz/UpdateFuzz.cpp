// What the update check reads: the first byte chooses UpdateList.db (read as the client's start-up
// and the update thread read it, then marked and written back as Updater does), a file
// information answer (type 80), or an update list (.txt) from the download folder.

#include "FuzzSupport.h"

#include "foundation/CorvaneApp.h"
#include "platform/Gbk.h"
#include "update/UpdateList.h"

#include <QBuffer>
#include <QStringDecoder>

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

constexpr std::string_view kLastUpdate = "LastUpdate";

void updateList(const QByteArray& bytes)
{
    static const QString path = fuzz::scratchFolder() + u'/' + QLatin1String(update::kUpdateListName);
    fuzz::writeFile(path, bytes);
    Json::Value list;
    if (update::ReadUpdateList(path, list) != 0) {
        FUZZ_CHECK(list.isObject() && list.empty());
        return;
    }
    (void)foundation::CCorvaneApp::HasPendingUpdate(path);
    for (const std::string& key : list.getMemberNames()) {
        const QString name = QString::fromStdString(key);
        (void)update::IsPlainFileName(name);
        const Json::Value& member = list[key];
        if (foundation::CCorvaneApp::IsPendingEntry(member))
            list[key]["Process"] = 1;
        // The update thread's comparison of a recorded archive's stamp.
        const Json::Value* last =
            member.isObject() ? member.find(kLastUpdate.data(), kLastUpdate.data() + kLastUpdate.size())
                              : nullptr;
        if (last && last->isString())
            (void)(QString::fromStdString(last->asString()) < QStringLiteral("261216120000"));
    }
    // What is written reads back the same, so Updater and the client agree on the list. (Texts
    // that are not UTF-8 come back with replacement characters: the client writes only UTF-8.)
    FUZZ_CHECK(update::WriteUpdateList(path, list));
    Json::Value again;
    FUZZ_CHECK(update::ReadUpdateList(path, again) == 0);
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes); // decodes when converted
    FUZZ_CHECK(again == list || decoder.hasError());
}

void fileInformation(const QByteArray& bytes)
{
    const std::optional<update::FileInformation> info = update::ParseFileInformation(bytes);
    if (!info)
        return;
    FUZZ_CHECK(info->rawName.size() < 64 && !info->rawName.contains('\0'));
    if (update::IsPlainFileName(info->name)) {
        // A plain name never leads out of the download folder.
        const QString folder = QStringLiteral("/app/tmp");
        const QString cleaned = QDir::cleanPath(folder + u'/' + info->name);
        FUZZ_CHECK(cleaned.startsWith(folder + u'/') && cleaned.size() > folder.size() + 1);
        FUZZ_CHECK(!cleaned.mid(folder.size() + 1).contains(u'/'));
    }
    (void)update::Extension(info->name);
    (void)update::StampFromFileTime(info->lastWrite);
}

void archiveList(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    for (const QByteArray& name : update::ReadArchiveList(buffer)) {
        FUZZ_CHECK(name.size() <= 255 && name.contains(".rar") && !name.contains('\n'));
        (void)update::IsPlainFileName(platform::fromGbk(name));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::application();
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0:
        updateList(bytes);
        break;
    case 1:
        fileInformation(bytes);
        break;
    default:
        archiveList(bytes);
        break;
    }
    return 0;
}
