/*
 * Holds the fixed word tables for naming securities and indexes, and hands them out as read-only
 * spans. Prefix words may point to a region and suffix words point to an industry, each by
 * position in the matching table. Two enums spell out these positions, so each must keep the same
 * order and length as its table. The spans view static arrays: they stay valid for the whole run
 * and nothing is copied.
 */
#include "simulator/Names.h"

namespace sim {

namespace {

// Industries, in the order the suffix table refers to them.
const char* const kIndustries[] = {
    "银行",     "证券",     "保险",     "房地产",   "钢铁",     "有色金属", "煤炭",
    "石油石化", "化工",     "电力",     "汽车",     "机械设备", "电子",     "计算机",
    "通信",     "医药生物", "食品饮料", "家用电器", "纺织服装", "建筑装饰", "建筑材料",
    "交通运输", "农林牧渔", "商业贸易", "传媒",     "公用事业", "休闲服务", "综合",
};

// Unlike industries and regions, no enum mirrors this table and no word in the prefix or suffix
// table points into it.
const char* const kConcepts[] = {
    "新能源",   "锂电池",   "人工智能", "芯片",     "5G概念",   "云计算",   "大数据",   "物联网",
    "新能源车", "光伏",     "风电",     "军工",     "国企改革", "一带一路", "医疗器械", "创新药",
    "白酒",     "养老",     "区块链",   "虚拟现实", "智能电网", "特高压",   "稀土永磁", "充电桩",
    "氢能源",   "工业互联", "半导体",   "网络安全", "在线教育", "数字货币", "无人驾驶", "智能家居",
    "冷链物流", "生物疫苗", "高送转",   "举牌",     "沪股通",   "深股通",   "融资融券", "预盈预增",
};

// Regions, in the order the prefix table refers to them.
const char* const kRegions[] = {
    "北京", "天津", "河北", "山西", "内蒙古", "辽宁", "吉林", "黑龙江", "上海", "江苏", "浙江",
    "安徽", "福建", "江西", "山东", "河南",   "湖北", "湖南", "广东",   "广西", "海南", "重庆",
    "四川", "贵州", "云南", "西藏", "陕西",   "甘肃", "青海", "宁夏",   "新疆",
};

// Each value is a position in kRegions, from BJ at 0 to XJ at 30. The compiler does not compare
// the two lists, so an entry added to only one of them shifts every region after it. Being
// unscoped, the values convert to plain numbers and can stand beside -1 in the prefix table.
enum Region
{
    BJ,
    TJ,
    // The longer names keep regions apart whose letters coincide in the prefix table, where 河北 and
    // 湖北 are both "HB".
    HEB,
    SXI,
    NMG,
    LN,
    JL,
    // No prefix uses this value, but it must stay: it holds position 7 and keeps SH at 8.
    HLJ,
    SH,
    JS,
    ZJ,
    AH,
    FJ,
    JX,
    SD,
    HEN,
    HUB,
    HUN,
    GD,
    GX,
    HAIN,
    CQ,
    SC,
    GZ,
    YN,
    XZ,
    // Easily confused with SXI: SXI is 3 and selects 山西, SHX is 26 and selects 陕西.
    SHX,
    GS,
    QH,
    NX,
    XJ
};

// Each entry is a word, its initials and its region, with -1 for a word tied to none; check for
// that before using the number as an index. 长江 carries HUB, which is 16 and selects 湖北. The
// initials are no key: 神州, 深圳 and 苏州 all have "SZ".
const NameWord kPrefixes[] = {
    {"华夏", "HX", -1},  {"东方", "DF", -1},  {"中兴", "ZX", -1},   {"长江", "CJ", HUB}, {"天宇", "TY", -1},
    {"金山", "JS", -1},  {"南方", "NF", GD},  {"北方", "BF", -1},   {"西部", "XB", SHX}, {"宏达", "HD", -1},
    {"海通", "HT", SH},  {"国泰", "GT", -1},  {"恒丰", "HF", -1},   {"光明", "GM", -1},  {"远大", "YD", -1},
    {"新华", "XH", -1},  {"大通", "DT", -1},  {"安泰", "AT", -1},   {"永安", "YA", -1},  {"金桥", "JQ", SH},
    {"银河", "YH", -1},  {"神州", "SZ", BJ},  {"中天", "ZT", -1},   {"泰山", "TS", SD},  {"黄河", "HH", HEN},
    {"珠江", "ZJ", GD},  {"上海", "SH", SH},  {"深圳", "SZ", GD},   {"北京", "BJ", BJ},  {"天津", "TJ", TJ},
    {"广州", "GZ", GD},  {"杭州", "HZ", ZJ},  {"南京", "NJ", JS},   {"武汉", "WH", HUB}, {"成都", "CD", SC},
    {"重庆", "CQ", CQ},  {"西安", "XA", SHX}, {"厦门", "XM", FJ},   {"青岛", "QD", SD},  {"大连", "DL", LN},
    {"宁波", "NB", ZJ},  {"苏州", "SZ", JS},  {"福州", "FZ", FJ},   {"长春", "CC", JL},  {"沈阳", "SY", LN},
    {"济南", "JN", SD},  {"合肥", "HF", AH},  {"昆明", "KM", YN},   {"贵州", "GZ", GZ},  {"云南", "YN", YN},
    {"湖南", "HN", HUN}, {"湖北", "HB", HUB}, {"河南", "HN", HEN},  {"河北", "HB", HEB}, {"山东", "SD", SD},
    {"山西", "SX", SXI}, {"江西", "JX", JX},  {"江苏", "JS", JS},   {"浙江", "ZJ", ZJ},  {"广东", "GD", GD},
    {"广西", "GX", GX},  {"福建", "FJ", FJ},  {"安徽", "AH", AH},   {"四川", "SC", SC},  {"陕西", "SX", SHX},
    {"甘肃", "GS", GS},  {"新疆", "XJ", XJ},  {"海南", "HN", HAIN}, {"吉林", "JL", JL},  {"辽宁", "LN", LN},
    {"宏图", "HT", -1},  {"华联", "HL", -1},  {"中原", "ZY", HEN},  {"金龙", "JL", -1},  {"龙腾", "LT", -1},
    {"凯达", "KD", -1},  {"瑞丰", "RF", -1},  {"鑫源", "XY", -1},   {"汇通", "HT", -1},  {"联合", "LH", -1},
    {"嘉信", "JX", -1},  {"博远", "BY", -1},  {"明德", "MD", -1},   {"先锋", "XF", -1},  {"创新", "CX", -1},
    {"同方", "TF", -1},  {"华泰", "HT", -1},  {"兴业", "XY", -1},   {"康达", "KD", -1},  {"恒通", "HT", -1},
    {"德润", "DR", -1},  {"富华", "FH", -1},  {"宝利", "BL", -1},   {"亚太", "YT", -1},  {"环球", "HQ", -1},
    {"星辰", "XC", -1},  {"飞龙", "FL", -1},  {"东华", "DH", -1},   {"青海", "QH", QH},  {"宁夏", "NX", NX},
    {"西藏", "XZ", XZ},  {"内蒙", "NM", NMG}, {"天山", "TS", XJ},   {"黄山", "HS", AH},  {"峨眉", "EM", SC},
};

// Each value is a position in kIndustries, from BANK at 0 to CONGLOMERATE at 27; POWER, for
// example, is 9 and selects 电力. Its names share one scope with those of Region, so no name may
// occur in both.
enum Industry
{
    BANK,
    SECURITIES,
    INSURANCE,
    REALTY,
    STEEL,
    METALS,
    COAL,
    OIL,
    CHEMICAL,
    POWER,
    AUTO,
    MACHINERY,
    ELECTRONICS,
    COMPUTER,
    TELECOM,
    PHARMA,
    FOOD,
    APPLIANCE,
    TEXTILE,
    CONSTRUCTION,
    MATERIALS,
    TRANSPORT,
    AGRICULTURE,
    RETAIL,
    MEDIA,
    UTILITIES,
    LEISURE,
    CONGLOMERATE
};

// Every suffix has an industry, so there is no -1 here, and each of the 28 industries has at least
// one suffix. Several words may share one, as 地产 and 置业 do. Initials follow the reading within the
// word: 重 is Z in 重工 here but C in 重庆 among the prefixes.
const NameWord kSuffixes[] = {
    {"银行", "YH", BANK},         {"证券", "ZQ", SECURITIES},   {"保险", "BX", INSURANCE},
    {"地产", "DC", REALTY},       {"置业", "ZY", REALTY},       {"钢铁", "GT", STEEL},
    {"特钢", "TG", STEEL},        {"铝业", "LY", METALS},       {"铜业", "TY", METALS},
    {"矿业", "KY", METALS},       {"煤业", "MY", COAL},         {"能源", "NY", COAL},
    {"石化", "SH", OIL},          {"化工", "HG", CHEMICAL},     {"化学", "HX", CHEMICAL},
    {"电力", "DL", POWER},        {"水电", "SD", POWER},        {"汽车", "QC", AUTO},
    {"客车", "KC", AUTO},         {"机械", "JX", MACHINERY},    {"重工", "ZG", MACHINERY},
    {"电气", "DQ", MACHINERY},    {"电子", "DZ", ELECTRONICS},  {"光电", "GD", ELECTRONICS},
    {"科技", "KJ", COMPUTER},     {"软件", "RJ", COMPUTER},     {"信息", "XX", COMPUTER},
    {"通信", "TX", TELECOM},      {"网络", "WL", TELECOM},      {"医药", "YY", PHARMA},
    {"药业", "YY", PHARMA},       {"生物", "SW", PHARMA},       {"食品", "SP", FOOD},
    {"酒业", "JY", FOOD},         {"乳业", "RY", FOOD},         {"电器", "DQ", APPLIANCE},
    {"纺织", "FZ", TEXTILE},      {"服饰", "FS", TEXTILE},      {"建设", "JS", CONSTRUCTION},
    {"建工", "JG", CONSTRUCTION}, {"建材", "JC", MATERIALS},    {"水泥", "SN", MATERIALS},
    {"玻璃", "BL", MATERIALS},    {"物流", "WL", TRANSPORT},    {"港口", "GK", TRANSPORT},
    {"航空", "HK", TRANSPORT},    {"高速", "GS", TRANSPORT},    {"农业", "NY", AGRICULTURE},
    {"种业", "ZY", AGRICULTURE},  {"渔业", "YY", AGRICULTURE},  {"百货", "BH", RETAIL},
    {"商业", "SY", RETAIL},       {"传媒", "CM", MEDIA},        {"文化", "WH", MEDIA},
    {"燃气", "RQ", UTILITIES},    {"水务", "SW", UTILITIES},    {"环保", "HB", UTILITIES},
    {"旅游", "LY", LEISURE},      {"酒店", "JD", LEISURE},      {"实业", "SY", CONGLOMERATE},
    {"股份", "GF", CONGLOMERATE}, {"集团", "JT", CONGLOMERATE}, {"控股", "KG", CONGLOMERATE},
};

// The codes have gaps, so a position is not a code: code 11 stands at position 8. Write them
// without leading zeros, since C++ reads 000011 as octal, which is 9. Initials can repeat here
// too: codes 4 and 7 are both "GYZS".
const IndexName kShanghaiIndexes[] = {
    {1, "上证指数", "SZZS"},  {2, "A股指数", "AGZS"},   {3, "B股指数", "BGZS"},   {4, "工业指数", "GYZS"},
    {5, "商业指数", "SYZS"},  {6, "地产指数", "DCZS"},  {7, "公用指数", "GYZS"},  {8, "综合指数", "ZHZS"},
    {11, "基金指数", "JJZS"}, {12, "国债指数", "GZZS"}, {13, "企债指数", "QZZS"}, {15, "红利指数", "HLZS"},
    {16, "上证50", "SZ50"},
};

// These codes are complete six-digit numbers, again with gaps, such as the one between 399003 and
// 399005.
const IndexName kShenzhenIndexes[] = {
    {399001, "深证成指", "SZCZ"}, {399002, "成份A指", "CFAZ"},  {399003, "成份B指", "CFBZ"},
    {399005, "中小板指", "ZXBZ"}, {399006, "创业板指", "CYBZ"}, {399100, "新指数", "XZS"},
    {399101, "中小综指", "ZXZZ"}, {399102, "创业综指", "CYZZ"}, {399106, "深证综指", "SZZZ"},
    {399107, "深证A指", "SZAZ"},  {399108, "深证B指", "SZBZ"},
};

} // namespace

// The span takes its length from the array, so a new word needs no count changed anywhere.
std::span<const NameWord> namePrefixes()
{
    return kPrefixes;
}

std::span<const NameWord> nameSuffixes()
{
    return kSuffixes;
}

// Positions match the industry numbers stored with the suffixes, so such a number indexes this
// span directly.
std::span<const char* const> industryNames()
{
    return kIndustries;
}

std::span<const char* const> conceptNames()
{
    return kConcepts;
}

// Positions match the region numbers stored with the prefixes, except for -1, which has no entry.
std::span<const char* const> regionNames()
{
    return kRegions;
}

std::span<const IndexName> shanghaiIndexes()
{
    return kShanghaiIndexes;
}

std::span<const IndexName> shenzhenIndexes()
{
    return kShenzhenIndexes;
}

} // namespace sim
