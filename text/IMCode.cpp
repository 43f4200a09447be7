#include "text/IMCode.h"

namespace k2 {

namespace text {

// The syllable inventory. Four entries stand out of alphabetical order (85 "fou", 92 "ji",
// 127 "qiao", 220 "yao"), 394 is empty and 395..405 were added after the alphabetical run.
// ü is "v" in lv, nv, jv, qv, xv; after j, q, x and y it is "u". The character table
// generator (tools/gbkpinyin) reads this list between the two markers below.
// clang-format off
const std::array<const char*, 406> PinyinSyllables = {
    "",
    // syllables-begin
    "a", "ai", "an", "ang", "ao",
    "ba", "bai", "ban", "bang", "bao", "bei", "ben", "beng", "bi", "bian", "biao", "bie", "bin",
    "bing", "bo", "bu",
    "ca", "cai", "can", "cang", "cao", "ce", "ceng", "cha", "chai", "chan", "chang", "chao", "che",
    "chen", "cheng", "chi", "chong", "chou", "chu", "chuai", "chuan", "chuang", "chui", "chun",
    "chuo", "ci", "cong", "cou", "cu", "cuan", "cui", "cun", "cuo",
    "da", "dai", "dan", "dang", "dao", "de", "deng", "di", "dian", "diao", "die", "ding", "diu",
    "dong", "dou", "du", "duan", "dui", "dun", "duo",
    "e", "en", "er",
    "fa", "fan", "fang", "fei", "fen", "feng", "fu", "fou",
    "ga", "gai", "gan", "gang", "gao", "ge",
    "ji",
    "gen", "geng", "gong", "gou", "gu", "gua", "guai", "guan", "guang", "gui", "gun", "guo",
    "ha", "hai", "han", "hang", "hao", "he", "hei", "hen", "heng", "hong", "hou", "hu", "hua",
    "huai", "huan", "huang", "hui", "hun", "huo",
    "jia", "jian", "jiang",
    "qiao",
    "jiao", "jie", "jin", "jing", "jiong", "jiu", "ju", "juan", "jue", "jun",
    "ka", "kai", "kan", "kang", "kao", "ke", "ken", "keng", "kong", "kou", "ku", "kua", "kuai",
    "kuan", "kuang", "kui", "kun", "kuo",
    "la", "lai", "lan", "lang", "lao", "le", "lei", "leng", "li", "lia", "lian", "liang", "liao",
    "lie", "lin", "ling", "liu", "long", "lou", "lu", "luan", "lue", "lun", "luo",
    "ma", "mai", "man", "mang", "mao", "me", "mei", "men", "meng", "mi", "mian", "miao", "mie",
    "min", "ming", "miu", "mo", "mou", "mu",
    "na", "nai", "nan", "nang", "nao", "ne", "nei", "nen", "neng", "ni", "nian", "niang", "niao",
    "nie", "nin", "ning", "niu", "nong", "nu", "nuan", "nue",
    "yao",
    "nuo",
    "o", "ou",
    "pa", "pai", "pan", "pang", "pao", "pei", "pen", "peng", "pi", "pian", "piao", "pie", "pin",
    "ping", "po", "pou", "pu",
    "qi", "qia", "qian", "qiang", "qie", "qin", "qing", "qiong", "qiu", "qu", "quan", "que", "qun",
    "ran", "rang", "rao", "re", "ren", "reng", "ri", "rong", "rou", "ru", "ruan", "rui", "run",
    "ruo",
    "sa", "sai", "san", "sang", "sao", "se", "sen", "seng", "sha", "shai", "shan", "shang", "shao",
    "she", "shen", "sheng", "shi", "shou", "shu", "shua", "shuai", "shuan", "shuang", "shui",
    "shun", "shuo", "si", "song", "sou", "su", "suan", "sui", "sun", "suo",
    "ta", "tai", "tan", "tang", "tao", "te", "teng", "ti", "tian", "tiao", "tie", "ting", "tong",
    "tou", "tu", "tuan", "tui", "tun", "tuo",
    "wa", "wai", "wan", "wang", "wei", "wen", "weng", "wo", "wu",
    "xi", "xia", "xian", "xiang", "xiao", "xie", "xin", "xing", "xiong", "xiu", "xu", "xuan",
    "xue", "xun",
    "ya", "yan", "yang", "ye", "yi", "yin", "ying", "yo", "yong", "you", "yu", "yuan", "yue",
    "yun",
    "za", "zai", "zan", "zang", "zao", "ze", "zei", "zen", "zeng", "zha", "zhai", "zhan", "zhang",
    "zhao", "zhe", "zhen", "zheng", "zhi", "zhong", "zhou", "zhu", "zhua", "zhuai", "zhuan",
    "zhuang", "zhui", "zhun", "zhuo", "zi", "zong", "zou", "zu", "zuan", "zui", "zun", "zuo",
    "",
    "ei", "m", "n", "dia", "cen", "nou", "jv", "qv", "xv", "lv", "nv",
    // syllables-end
};

// Trail bytes 0xA1..0xFE of row 0xA2: the value of each numeral symbol, empty where the
// row holds none.
const std::array<const char*, 94> Row2Numerals = {
    // 0xA1..0xAA: small Roman numerals
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "10",
    // 0xAB..0xB0: none
    "", "", "", "", "", "",
    // 0xB1..0xC4: numbers with full stop
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "10",
    "11", "12", "13", "14", "15", "16", "17", "18", "19", "20",
    // 0xC5..0xD8: parenthesised numbers
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "10",
    "11", "12", "13", "14", "15", "16", "17", "18", "19", "20",
    // 0xD9..0xE2: circled numbers
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "10",
    // 0xE3..0xE4: none
    "", "",
    // 0xE5..0xEE: parenthesised ideographs
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "10",
    // 0xEF..0xF0: none
    "", "",
    // 0xF1..0xFC: Roman numerals
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
    // 0xFD..0xFE: none
    "", "",
};

// Latin transliteration of the Greek alphabet: capitals at 0xA6A1 + i, small letters at
// 0xA6C1 + i.
const std::array<const char*, 24> GreekLetters = {
    "a", "b", "g", "d", "e", "z", "e", "th", "i", "k", "l", "m",
    "n", "x", "o", "p", "r", "s", "t", "u", "ph", "kh", "ps", "o",
};
// clang-format on

}  // namespace text

namespace {

constexpr std::int32_t kWholeSyllable = 1;
constexpr std::int32_t kMarkUnknown = 2;
constexpr std::int32_t kAllSingleBytes = 4;

bool isAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upper(unsigned char c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
}

// A single byte, or the ASCII counterpart of a full-width character: kept whole with
// bit 2, else only when it is a digit or a letter.
void appendSingle(std::string& out, unsigned char c, std::int32_t flags) {
    if ((flags & kAllSingleBytes) || isAsciiAlnum(c)) out += static_cast<char>(c);
}

void appendUnknown(std::string& out, std::int32_t flags) {
    if (flags & kMarkUnknown) out += '?';
}

void appendUpper(std::string& out, const char* s) {
    for (; *s; ++s) out += upper(static_cast<unsigned char>(*s));
}

std::uint16_t syllableIndexOf(unsigned char lead, unsigned char trail) {
    if (lead < 0x81 || lead == 0xFF || trail < 0x40 || trail == 0xFF) return 0;
    return text::GbkSyllableIndex[(lead - 0x81) * text::kGbkTrailCount + (trail - 0x40)];
}

// The part for the double-byte character of lead byte c and trail byte n.
void appendDoubleByte(std::string& out, unsigned char c, unsigned char n, std::int32_t flags) {
    if (c == 0xA2) {
        if (n >= 0xA1 && n <= 0xFE)
            out += text::Row2Numerals[n - 0xA1];
        else
            appendUnknown(out, flags);
    } else if (c == 0xA3) {
        appendSingle(out, static_cast<unsigned char>(n - 0x80), flags);
    } else if (c == 0xA6 && n >= 0xA1 && n <= 0xB8) {
        appendUpper(out, text::GreekLetters[n - 0xA1]);
    } else if (c == 0xA6 && n >= 0xC1 && n <= 0xD8) {
        appendUpper(out, text::GreekLetters[n - 0xC1]);
    } else if (const std::uint16_t v = syllableIndexOf(c, n);
               v == 0 || v >= text::PinyinSyllables.size() || *text::PinyinSyllables[v] == '\0') {
        appendUnknown(out, flags);
    } else if (flags & kWholeSyllable) {
        appendUpper(out, text::PinyinSyllables[v]);
    } else {
        out += upper(static_cast<unsigned char>(text::PinyinSyllables[v][0]));
    }
}

}  // namespace

std::string GetIMCode(std::string_view gbkText, std::int32_t flags, std::int32_t maxLength) {
    std::string out;
    if (flags < 0 || maxLength <= 0) return out;
    const auto* p = reinterpret_cast<const unsigned char*>(gbkText.data());
    const std::size_t size = gbkText.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char c = p[i];
        const unsigned char n = i + 1 < size ? p[i + 1] : 0;
        if (c < 0x81 || n < 0x40) {
            if ((flags & kAllSingleBytes) || isAsciiAlnum(c)) out += upper(c);
            i += 1;
            continue;
        }
        i += 2;
        appendDoubleByte(out, c, n, flags);
    }
    if (out.size() > static_cast<std::size_t>(maxLength)) out.resize(maxLength);
    return out;
}

}  // namespace k2
