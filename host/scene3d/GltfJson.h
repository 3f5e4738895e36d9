#pragma once

#include <rapidjson/document.h>

// Reading a glTF file's JSON (parsed with rapidjson, as assimp parses it)
// the way assimp reads it.
namespace GltfJson {

using Json = rapidjson::Value;

// Members are looked up as assimp does: the first of that name (a file can
// hold a name twice; Qt's JSON keeps the last).
inline const Json *member(const Json &object, const char *key)
{
    if (!object.IsObject())
        return nullptr;
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

inline const Json *arrayMember(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    return value && value->IsArray() ? value : nullptr;
}

inline rapidjson::SizeType arraySize(const Json &object, const char *key)
{
    const Json *value = arrayMember(object, key);
    return value ? value->Size() : 0;
}

} // namespace GltfJson
