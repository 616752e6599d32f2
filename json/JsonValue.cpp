/*
 * Holds a JSON value and converts it to and from Qt's JSON types. Copies of a JsonValue share
 * their list or ObjectData through a shared_ptr, so methods that write to a container call
 * detachContainer() first. Object lookups go to ObjectData, which scans a short member list and
 * finds members of a longer one through a hash table of positions in that list. Members, hashes
 * and table must therefore change together, which put() and rebuildIndex() see to. Access by
 * reference falls back to a shared null value or empty list.
 */
#include "json/JsonValue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include <climits>
#include <cmath>

// Objects up to this size are searched member by member; larger ones keep an index.
static constexpr qsizetype kIndexFrom = 16;

// A fast hash of the key's UTF-16 units, four at a time, seeded per process so that a peer cannot
// choose keys that all land on one slot.
static quint64 keyHash(const QString &key)
{
    // Set on first use and then fixed, so hashes can be stored beside the members; they mean
    // nothing outside this process.
    static const quint64 seed = QRandomGenerator::system()->generate64();
    const ushort *p = key.utf16();
    qsizetype n = key.size();
    // The length goes in because the tail is padded with zeros: without it, "a" and "a" followed
    // by a NUL unit would hash alike.
    quint64 h = seed ^ quint64(n);
    auto mix = [&h](quint64 v) {
        h = (h ^ v) * 0xff51afd7ed558ccdull;
        // Folds the high half into the low one: multiplication carries only upwards, and the table
        // picks its slots by the low bits.
        h ^= h >> 32;
    };
    for (; n >= 4; n -= 4, p += 4)
        mix(quint64(p[0]) | quint64(p[1]) << 16 | quint64(p[2]) << 32 | quint64(p[3]) << 48);
    quint64 tail = 0;
    for (qsizetype i = 0; i < n; ++i)
        tail |= quint64(p[i]) << (16 * i);
    mix(tail);
    return h * 0xc4ceb9fe1a85ec53ull;
}

// Outlives the values that hand it out, so a reference from a failed lookup stays valid after they
// are gone.
static const JsonValue &nullValue()
{
    static const JsonValue v;
    return v;
}

// ---- ObjectData -----------------------------------------------------------------------------

// The member position of `key`, or -1 with `freeSlot` (when given) at the slot it would take.
qsizetype JsonValue::ObjectData::find(const QString &key, quint64 hash, size_t *freeSlot) const
{
    // The table size is a power of two, so the mask wraps the search: in a table of 32, slot 31 is
    // followed by slot 0. The loop ends only at a match or a free slot, so the table must never be
    // full.
    const size_t mask = table.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        const quint32 at = table[i];
        if (at == 0) {
            if (freeSlot)
                *freeSlot = i;
            return -1;
        }
        if (hashes[at - 1] == hash && members.at(at - 1).first == key)
            return at - 1;
    }
}

// Makes the table at most half full and enters every member.
void JsonValue::ObjectData::fillTable()
{
    // 17 members need 34 slots and get 64; the 33rd needs 66 and takes the table to 128. The
    // hashes must already have an entry for each member.
    size_t size = 32;
    while (size < size_t(members.size()) * 2)
        size *= 2;
    table.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t position = 0; position < size_t(members.size()); ++position) {
        size_t i = size_t(hashes[position]) & mask;
        while (table[i] != 0)
            i = (i + 1) & mask;
        table[i] = quint32(position + 1);
    }
}

qsizetype JsonValue::ObjectData::indexOf(const QString &key) const
{
    if (indexed())
        return find(key, keyHash(key), nullptr);
    for (qsizetype i = 0; i < members.size(); ++i)
        if (members.at(i).first == key)
            return i;
    return -1;
}

void JsonValue::ObjectData::put(QString &&key, JsonValue &&value)
{
    if (indexed()) {
        // Taken before the key is moved away, and stored below so that a refill need not hash
        // again.
        const quint64 hash = keyHash(key);
        size_t freeSlot = 0;
        const qsizetype at = find(key, hash, &freeSlot);
        if (at >= 0) {
            members[at].second = std::move(value);
            return;
        }
        members.append({std::move(key), std::move(value)});
        hashes.push_back(hash);
        // A refill picks new slots and enters the new member itself. Otherwise the slot found
        // above is still free, as the table has not changed since.
        if (size_t(members.size()) * 2 > table.size())
            fillTable();
        else
            table[freeSlot] = quint32(members.size());
        return;
    }
    for (Member &m : members) {
        if (m.first == key) {
            m.second = std::move(value);
            return;
        }
    }
    members.append({std::move(key), std::move(value)});
    // Sixteen members are still scanned; the seventeenth builds the index.
    if (members.size() > kIndexFrom)
        rebuildIndex();
}

// Recomputes everything from the member list. An empty table is what indexed() takes as no index,
// so an object that shrinks to 16 members returns to the scan.
void JsonValue::ObjectData::rebuildIndex()
{
    hashes.clear();
    table.clear();
    if (members.size() <= kIndexFrom)
        return;
    hashes.reserve(size_t(members.size()));
    for (const Member &m : members)
        hashes.push_back(keyHash(m.first));
    fillTable();
}

// ---- JsonValue ------------------------------------------------------------------------------

JsonValue JsonValue::array(const QList<JsonValue> &items)
{
    JsonValue v;
    v.m_type = Type::Array;
    v.m_items = std::make_shared<QList<JsonValue>>(items);
    return v;
}

JsonValue JsonValue::object(std::initializer_list<Member> members)
{
    JsonValue v;
    v.m_type = Type::Object;
    v.m_object = std::make_shared<ObjectData>();
    for (const Member &m : members)
        v.insert(m.first, m.second);
    return v;
}

// Must run before a write to the container, or the change would show in other values that share
// it. The copy is one level deep: nested values go on sharing their own containers until they are
// written to.
void JsonValue::detachContainer()
{
    if (m_items && m_items.use_count() > 1)
        m_items = std::make_shared<QList<JsonValue>>(*m_items);
    if (m_object && m_object.use_count() > 1)
        m_object = std::make_shared<ObjectData>(*m_object);
}

qint64 JsonValue::toInt(qint64 fallback) const
{
    switch (m_type) {
    case Type::Int:
    case Type::Bool:
        return m_int;
    case Type::Double:
        // Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
        return qint64(m_double);
    default:
        return fallback;
    }
}

double JsonValue::toDouble(double fallback) const
{
    switch (m_type) {
    case Type::Int:
    case Type::Bool:
        return double(m_int);
    case Type::Double:
        return m_double;
    default:
        return fallback;
    }
}

int JsonValue::size() const
{
    if (m_items)
        return int(m_items->size());
    if (m_object)
        return int(m_object->members.size());
    return 0;
}

const JsonValue &JsonValue::at(int i) const
{
    if (!m_items || i < 0 || i >= m_items->size())
        return nullValue();
    return m_items->at(i);
}

void JsonValue::append(const JsonValue &v)
{
    // A value of another type is replaced by an empty array and loses its content, so a null value
    // can be filled straight away.
    if (m_type != Type::Array)
        *this = array();
    detachContainer();
    m_items->append(v);
}

const QList<JsonValue> &JsonValue::items() const
{
    static const QList<JsonValue> none;
    return m_items ? *m_items : none;
}

void JsonValue::insert(const QString &key, const JsonValue &v)
{
    // The copy shares the container of v. When an object is inserted into itself,
    // detachContainer() thus sees two owners and separates them, and no cycle arises.
    insert(key, JsonValue(v));
}

void JsonValue::insert(const QString &key, JsonValue &&v)
{
    if (m_type != Type::Object)
        *this = object();
    detachContainer();
    m_object->put(QString(key), std::move(v));
}

void JsonValue::reserve(qsizetype n)
{
    detachContainer();
    if (m_items)
        m_items->reserve(n);
    if (m_object)
        m_object->members.reserve(n);
}

bool JsonValue::contains(const QString &key) const
{
    return m_object && m_object->indexOf(key) >= 0;
}

void JsonValue::remove(const QString &key)
{
    // Checked first so that a missing key does not cost a copy of a shared object.
    if (!m_object || m_object->indexOf(key) < 0)
        return;
    detachContainer();
    m_object->members.removeIf([&](const Member &m) { return m.first == key; });
    // The members after the removed one have moved up, so stored positions no longer fit.
    m_object->rebuildIndex();
}

const JsonValue &JsonValue::operator[](const QString &key) const
{
    const qsizetype at = m_object ? m_object->indexOf(key) : -1;
    return at >= 0 ? m_object->members.at(at).second : nullValue();
}

// Looks up before detaching, so a miss copies nothing; the position still holds afterwards because
// the copy keeps the order. Use the pointer before the object next gains or loses members, and
// before this value is copied, since the copy would share the container written to.
JsonValue *JsonValue::find(const QString &key)
{
    if (!m_object)
        return nullptr;
    const qsizetype at = m_object->indexOf(key);
    if (at < 0)
        return nullptr;
    detachContainer();
    return &m_object->members[at].second;
}

const QList<JsonValue::Member> &JsonValue::members() const
{
    static const QList<Member> none;
    return m_object ? m_object->members : none;
}

QStringList JsonValue::keys() const
{
    QStringList k;
    for (const Member &m : members())
        k << m.first;
    return k;
}

bool JsonValue::operator==(const JsonValue &o) const
{
    // Int and Double compare by value, so 1 equals 1.0. Two Ints are compared as integers because
    // a double cannot tell 9007199254740992 from 9007199254740993.
    if (isNumber() && o.isNumber())
        return (isInt() && o.isInt()) ? m_int == o.m_int : toDouble() == o.toDouble();
    if (m_type != o.m_type)
        return false;
    switch (m_type) {
    case Type::Null:
        return true;
    case Type::Bool:
        return m_int == o.m_int;
    case Type::String:
        return m_string == o.m_string;
    case Type::Array:
        return items() == o.items();
    case Type::Object:
        // Order counts: the same members in another order are not equal.
        return members() == o.members();
    default:
        return false;
    }
}

// ---- Qt's JSON types ------------------------------------------------------------------------

QJsonValue JsonValue::toQJson() const
{
    switch (m_type) {
    case Type::Null:
        return QJsonValue::Null;
    case Type::Bool:
        return m_int != 0;
    case Type::Int:
        return m_int;
    case Type::Double:
        return m_double;
    case Type::String:
        return m_string;
    case Type::Array: {
        QJsonArray a;
        for (const JsonValue &v : items())
            a.append(v.toQJson());
        return a;
    }
    case Type::Object: {
        QJsonObject o;
        for (const Member &m : members())
            o.insert(m.first, m.second.toQJson());
        return o;
    }
    }
    return {};
}

JsonValue JsonValue::fromQJson(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return JsonValue(v.toBool());
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // QJsonValue has one number type, so whole numbers are picked out here: 3.0 becomes Int 3,
        // while 2.5 and 1e16 stay Doubles. Below 9.0e15, which is under 2^53, a double holds whole
        // numbers exactly. LLONG_MIN is the fallback that signals no integer.
        if (std::trunc(d) == d && std::fabs(d) < 9.0e15 && v.toInteger(LLONG_MIN) != LLONG_MIN)
            return JsonValue(qint64(v.toInteger()));
        return JsonValue(d);
    }
    case QJsonValue::String:
        return JsonValue(v.toString());
    case QJsonValue::Array: {
        JsonValue a = array();
        for (const QJsonValue &item : v.toArray())
            a.append(fromQJson(item));
        return a;
    }
    case QJsonValue::Object: {
        JsonValue o = object();
        const QJsonObject obj = v.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            o.insert(it.key(), fromQJson(it.value()));
        return o;
    }
    default:
        return {};
    }
}

QVariant JsonValue::toVariant() const
{
    // Goes through QJsonValue, so objects come out as a QVariantMap, sorted by key.
    return toQJson().toVariant();
}
