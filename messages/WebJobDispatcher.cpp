#include "messages/WebJobDispatcher.h"

#include "database/StockDatabase.h"
#include "platform/Gbk.h"

#include <json/json.h>

#include <memory>

namespace messages {

namespace {

// The bridge speaks the ANSI code page (GBK). Escaping is done on Unicode text rather than on
// GBK bytes: a GBK trail byte may be 0x5C, which a byte-level escaper would take for a backslash
// and break the JSON. What GBK cannot carry is lost all the same.
QString throughGbk(const QString& text)
{
    return platform::fromGbk(platform::toGbk(text));
}

std::string utf8(const QString& text)
{
    return throughGbk(text).toStdString();
}

Json::Value parseObject(const QString& request)
{
    const std::string text = utf8(request);
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
            return Json::Value(Json::objectValue);
    } catch (const std::exception&) { // jsoncpp throws past its nesting limit
        return Json::Value(Json::objectValue);
    }
    return root.isObject() ? root : Json::Value(Json::objectValue);
}

// A missing or non-numeric member reads as 0.
int intMember(const Json::Value& object, const char* name)
{
    const Json::Value& v = object[name];
    if (v.isBool())
        return v.asBool() ? 1 : 0;
    if (v.isNumeric() && v.isConvertibleTo(Json::intValue))
        return v.asInt();
    return 0;
}

// A string member; numbers and booleans read as their text, anything else as empty.
QString stringMember(const Json::Value& object, const char* name)
{
    const Json::Value& v = object[name];
    if (v.isString() || v.isNumeric() || v.isBool())
        return QString::fromStdString(v.asString());
    return QString();
}

std::optional<QString> optionalString(const Json::Value& object, const char* name)
{
    if (!object.isMember(name))
        return std::nullopt;
    return stringMember(object, name);
}

Json::Value text(const QString& value)
{
    return Json::Value(utf8(value));
}

} // namespace

std::optional<database::PopMsgQuery> ParseGetMessageRequest(const QString& request)
{
    const Json::Value root = parseObject(request);
    const Json::Value& action = root["action"];
    if (!action.isString() || action.asString() != "GetMessage")
        return std::nullopt;

    database::PopMsgQuery query;
    query.page = intMember(root, "Page");
    query.count = intMember(root, "Count");
    query.type = stringMember(root, "Type");
    const Json::Value& opt = root["Opt"];
    if (opt.isObject()) {
        database::PopMsgOptions options;
        options.d1 = optionalString(opt, "d1");
        options.d2 = optionalString(opt, "d2");
        options.deleteFlag = opt.isMember("delete");
        options.deleteId = optionalString(opt, "deleteid");
        options.search = optionalString(opt, "search");
        query.options = options;
    }
    return query;
}

QString WriteGetMessageResponse(const database::PopMsgPage& page)
{
    Json::Value root(Json::objectValue);
    root["TotalCount"] = page.totalCount;
    if (page.rows.empty()) {
        root["Data"] = "";
    } else {
        Json::Value rows(Json::arrayValue);
        for (const database::PopMsgRow& row : page.rows) {
            Json::Value item(Json::objectValue);
            item["Seq"] = row.seq;
            item["PublishDate"] = text(row.publishDate);
            item["PublishTime"] = text(row.publishTime);
            item["Title"] = text(row.title);
            item["Abstract"] = text(row.abstract);
            item["Link"] = text(row.link);
            rows.append(item);
        }
        root["Data"] = rows;
    }

    // Compact, members sorted by their bytes (jsoncpp keeps objects ordered so), text unescaped
    // beyond what JSON requires, and the writer's closing line feed.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["commentStyle"] = "None";
    builder["emitUTF8"] = true;
    std::string json = Json::writeString(builder, root);
    json += '\n';
    return QString::fromStdString(json);
}

CWebJobDispatcher::CWebJobDispatcher(database::StockDatabase* database, std::function<void()> onMessageQuery)
    : m_database(database), m_onMessageQuery(std::move(onMessageQuery))
{
}

QString CWebJobDispatcher::GetData(const QString& request)
{
    const std::optional<database::PopMsgQuery> query = ParseGetMessageRequest(request);
    if (!query)
        return QString();
    if (m_onMessageQuery)
        m_onMessageQuery();
    const database::PopMsgPage page =
        m_database ? m_database->QueryPopMessages(*query) : database::PopMsgPage{};
    return WriteGetMessageResponse(page);
}

} // namespace messages
