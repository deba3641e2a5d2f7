/*
 * Packs a chart's drawings into a versioned byte blob, reads such a blob back all or nothing, and
 * turns a price on an adjusted chart back into a raw one. Encoder and decoder mirror each other
 * field by field under the same stream settings, so a change of layout must be made in both and
 * needs a new version number. Nothing is kept between calls.
 */
#include "workbench/Drawing.h"

#include "store/BarAssembly.h"

#include <QDataStream>
#include <QIODevice>

namespace workbench {

namespace {

constexpr quint8 kBlobVersion = 1;
constexpr int kMaxTextLength = 1000;

} // namespace

int AnchorCount(DrawingKind kind)
{
    switch (kind) {
    case DrawingKind::HorizontalLine:
    case DrawingKind::VerticalLine:
    case DrawingKind::TextNote:
        return 1;
    case DrawingKind::ParallelChannel:
        return 3;
    default:
        return 2;
    }
}

QString DrawingKindName(DrawingKind kind)
{
    switch (kind) {
    case DrawingKind::TrendLine:
        return QStringLiteral("趋势线");
    case DrawingKind::Ray:
        return QStringLiteral("射线");
    case DrawingKind::HorizontalLine:
        return QStringLiteral("水平线");
    case DrawingKind::VerticalLine:
        return QStringLiteral("垂直线");
    case DrawingKind::ParallelChannel:
        return QStringLiteral("平行通道");
    case DrawingKind::Rectangle:
        return QStringLiteral("矩形");
    case DrawingKind::Fibonacci:
        return QStringLiteral("黄金分割");
    case DrawingKind::TextNote:
        return QStringLiteral("文字注释");
    }
    return {};
}

bool ValidKind(int kind)
{
    // The enumerators run from 1 without gaps, so a range test is enough; their numbers are stored
    // in blobs and must not be reassigned.
    return kind >= 1 && kind <= kDrawingKindCount;
}

QByteArray EncodeDrawings(std::span<const Drawing> drawings)
{
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    // Without this the stream would write each float as eight bytes. A record takes 1 byte for the
    // kind and 3 * (4 + 2 + 4) for the anchors, 31 in all, then the text.
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    const qsizetype count = std::min<qsizetype>(qsizetype(drawings.size()), kMaxDrawingsPerChart);
    out << kBlobVersion << qint32(count);
    for (qsizetype i = 0; i < count; ++i) {
        const Drawing& d = drawings[std::size_t(i)];
        out << quint8(d.kind);
        // All three anchors are written even when the tool uses fewer, so the decoder need not
        // know the kind to find the text.
        for (const DrawingAnchor& a : d.anchors)
            out << qint32(a.date) << qint16(a.time) << a.price;
        out << d.text.left(kMaxTextLength);
    }
    return blob;
}

std::optional<std::vector<Drawing>> DecodeDrawings(const QByteArray& blob)
{
    QDataStream in(blob);
    in.setVersion(QDataStream::Qt_6_0);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    quint8 version = 0;
    qint32 count = 0;
    in >> version >> count;
    // The count is checked before it sizes the reserve below, so a damaged blob cannot demand a
    // huge allocation.
    if (in.status() != QDataStream::Ok || version != kBlobVersion || count < 0 ||
        count > kMaxDrawingsPerChart)
        return std::nullopt;
    std::vector<Drawing> drawings;
    drawings.reserve(std::size_t(count));
    for (qint32 i = 0; i < count; ++i) {
        Drawing d;
        quint8 kind = 0;
        in >> kind;
        for (DrawingAnchor& a : d.anchors) {
            qint32 date = 0;
            qint16 time = 0;
            in >> date >> time >> a.price;
            a.date = date;
            a.time = time;
        }
        in >> d.text;
        // The stream keeps its first error, so one test covers every read of the record. The kind
        // is tested as a number, before the cast.
        if (in.status() != QDataStream::Ok || !ValidKind(kind) || d.text.size() > kMaxTextLength)
            return std::nullopt;
        d.kind = DrawingKind(kind);
        drawings.push_back(std::move(d));
    }
    if (!in.atEnd())
        return std::nullopt;
    return drawings;
}

float UnadjustPrice(float adjusted, std::int32_t date, std::span<const protocol::ExRightsRecord> events,
                    int adjustCommand)
{
    float x = adjusted;
    const auto ratios = [](const protocol::ExRightsRecord& r, float& e, float& cash) {
        e = (float(r.bonusShares) + float(r.transferShares) + float(r.rightsShares)) / 10.0f;
        cash = float(r.dividend) / 10.0f;
    };
    // Each step of the adjustment is affine; undo them in the opposite order.
    if (adjustCommand == store::kAdjustForward) {
        // Only events after the bar's date affect a forward-adjusted price. With 5 bonus shares, a
        // dividend of 10 and no rights price, e is 0.5 and cash 1: an adjusted 10 gives 10 * 1.5 +
        // 1 = 16.
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->kind == 'I' || it->date <= date)
                continue;
            float e, cash;
            ratios(*it, e, cash);
            x = x * (e + 1.0f) + cash - float(it->rightsPrice) * e;
        }
    } else if (adjustCommand == store::kAdjustBackward) {
        // Here an event on the bar's own date counts too. The same event takes 16 back to (16 - 1)
        // / 1.5 = 10.
        for (const protocol::ExRightsRecord& r : events) {
            if (r.kind == 'I' || r.date > date)
                continue;
            float e, cash;
            ratios(r, e, cash);
            x = (x + e * float(r.rightsPrice) - cash) / (e + 1.0f);
        }
    }
    return x;
}

} // namespace workbench
