// The Windows module file as Windows itself reads it: a 64-bit DLL whose exports are the three VST3
// entry points, which needs no DLL but those of the system, and which carries the plug-in's version
// resource and its manifest.

#include "PluginHosting.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace testing_helpers;

namespace
{
std::wstring modulePath()
{
    return builtModuleBinary().getFullPathName().toWideCharPointer();
}

// The module mapped as an image without running any of its code or loading the DLLs it imports,
// so its tables can be read even when an import is missing.
class MappedModule
{
public:
    MappedModule() : handle (LoadLibraryExW (modulePath().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES)) {}
    ~MappedModule()
    {
        if (handle != nullptr)
            FreeLibrary (handle);
    }

    bool isValid() const { return handle != nullptr; }

    const IMAGE_NT_HEADERS64& headers() const
    {
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (handle);
        return *reinterpret_cast<const IMAGE_NT_HEADERS64*> (at (static_cast<DWORD> (dos->e_lfanew)));
    }

    // What one of the image's data directories describes, or null when the image has none.
    template <typename Entry>
    const Entry* directory (int index) const
    {
        const auto& entry = headers().OptionalHeader.DataDirectory[index];
        return entry.VirtualAddress == 0 ? nullptr : reinterpret_cast<const Entry*> (at (entry.VirtualAddress));
    }

    const char* text (DWORD relativeAddress) const { return reinterpret_cast<const char*> (at (relativeAddress)); }

private:
    const BYTE* at (DWORD relativeAddress) const { return reinterpret_cast<const BYTE*> (handle) + relativeAddress; }

    HMODULE handle;

    JUCE_DECLARE_NON_COPYABLE (MappedModule)
};

TEST (WindowsModule, IsA64BitDllThatExportsExactlyTheVst3EntryPoints)
{
    ASSERT_TRUE (builtModuleBinary().existsAsFile()) << builtModuleBinary().getFullPathName();
    const MappedModule module;
    ASSERT_TRUE (module.isValid()) << "Windows cannot map " << builtModuleBinary().getFullPathName();

    EXPECT_EQ (module.headers().FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_NE (module.headers().FileHeader.Characteristics & IMAGE_FILE_DLL, 0);

    const auto* exports = module.directory<IMAGE_EXPORT_DIRECTORY> (IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_NE (exports, nullptr);
    std::set<std::string> names;
    const auto* nameAddresses = reinterpret_cast<const DWORD*> (module.text (exports->AddressOfNames));
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.insert (module.text (nameAddresses[i]));

    // Nothing else: exporting every symbol of the static runtimes and JUCE would clash with the host's own.
    const std::set<std::string> expected { "ExitDll", "GetPluginFactory", "InitDll" };
    EXPECT_EQ (names, expected);
    EXPECT_EQ (exports->NumberOfFunctions, expected.size()) << "exports by number only";
}

TEST (WindowsModule, ImportsOnlyDllsFromTheSystemDirectory)
{
    const MappedModule module;
    ASSERT_TRUE (module.isValid()) << "Windows cannot map " << builtModuleBinary().getFullPathName();

    std::vector<std::string> imported;
    if (const auto* entry = module.directory<IMAGE_IMPORT_DESCRIPTOR> (IMAGE_DIRECTORY_ENTRY_IMPORT))
        for (; entry->Name != 0; ++entry)
            imported.push_back (module.text (entry->Name));
    if (const auto* entry = module.directory<IMAGE_DELAYLOAD_DESCRIPTOR> (IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT))
        for (; entry->DllNameRVA != 0; ++entry)
            imported.push_back (module.text (entry->DllNameRVA));

    ASSERT_FALSE (imported.empty()) << "a module that imports nothing cannot even reach KERNEL32";

    // A DLL of the compiler's runtime or of an image library would have to be shipped beside the
    // module, and hosts do not look there: the module must need nothing the system lacks.
    wchar_t systemFolder[MAX_PATH] {};
    ASSERT_GT (GetSystemDirectoryW (systemFolder, MAX_PATH), 0u);
    const juce::File system { juce::String (systemFolder) };
    for (const auto& name : imported)
        EXPECT_TRUE (system.getChildFile (juce::String (name)).existsAsFile())
            << name << " is not a DLL of the system (not in " << system.getFullPathName() << ")";
}

//==============================================================================
// The version resource as a tree of named nodes, read the way Windows lays it out: each node a
// length, a value length, a type, a UTF-16 key, then its value and its children, each aligned to
// four bytes.
struct VersionNode
{
    std::wstring key;
    std::wstring text;  // for text values
    std::vector<BYTE> binary;  // for binary values
    std::vector<VersionNode> children;
};

size_t alignedToFour (size_t offset) { return (offset + 3) & ~static_cast<size_t> (3); }

VersionNode readVersionNode (const BYTE* data, size_t size)
{
    VersionNode node;
    WORD length = 0, valueLength = 0, type = 0;
    std::memcpy (&length, data, 2);
    std::memcpy (&valueLength, data + 2, 2);
    std::memcpy (&type, data + 4, 2);
    length = static_cast<WORD> (std::min<size_t> (length, size));

    size_t offset = 6;
    while (offset + 1 < length && (data[offset] != 0 || data[offset + 1] != 0))
    {
        node.key.push_back (static_cast<wchar_t> (data[offset] | (data[offset + 1] << 8)));
        offset += 2;
    }
    offset = alignedToFour (offset + 2);

    if (type == 1)  // text, its length counted in UTF-16 units, terminator included
    {
        for (size_t i = 0; i < valueLength && offset + 1 < length; ++i, offset += 2)
            if (const auto unit = static_cast<wchar_t> (data[offset] | (data[offset + 1] << 8)); unit != 0)
                node.text.push_back (unit);
    }
    else
    {
        node.binary.assign (data + offset, data + std::min<size_t> (offset + valueLength, length));
        offset += valueLength;
    }
    offset = alignedToFour (offset);

    while (offset + 6 <= length)
    {
        WORD childLength = 0;
        std::memcpy (&childLength, data + offset, 2);
        if (childLength == 0)
            break;
        node.children.push_back (readVersionNode (data + offset, length - offset));
        offset = alignedToFour (offset + childLength);
    }
    return node;
}

const VersionNode* childNamed (const VersionNode& node, const wchar_t* key)
{
    for (const auto& child : node.children)
        if (child.key == key)
            return &child;
    return nullptr;
}

TEST (WindowsModule, VersionResourceNamesThePlugInItsMakerAndVersion)
{
    DWORD ignored = 0;
    const auto size = GetFileVersionInfoSizeW (modulePath().c_str(), &ignored);
    ASSERT_GT (size, 0u) << "no version resource";
    std::vector<BYTE> data (size);
    ASSERT_TRUE (GetFileVersionInfoW (modulePath().c_str(), 0, size, data.data()));

    // The numbers, as Windows reports them.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE (VerQueryValueW (data.data(), L"\\", reinterpret_cast<void**> (&fixed), &fixedSize));
    ASSERT_EQ (fixedSize, sizeof (VS_FIXEDFILEINFO));
    EXPECT_EQ (fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ (fixed->dwFileVersionMS, MAKELONG (VIVIVUR_VERSION_MINOR, VIVIVUR_VERSION_MAJOR)) << "file version " VIVIVUR_VERSION;
    EXPECT_EQ (fixed->dwFileVersionLS, MAKELONG (0, VIVIVUR_VERSION_PATCH)) << "file version " VIVIVUR_VERSION ".0";
    EXPECT_EQ (fixed->dwProductVersionMS, 0u);
    EXPECT_EQ (fixed->dwProductVersionLS, 0u);
    EXPECT_EQ (fixed->dwFileType, static_cast<DWORD> (VFT_DLL));

    // The whole tree: one string table, U.S. English in code page 1252, with exactly these strings,
    // and the one translation that points at it.
    const auto root = readVersionNode (data.data(), data.size());
    EXPECT_EQ (root.key, L"VS_VERSION_INFO");

    const auto* strings = childNamed (root, L"StringFileInfo");
    ASSERT_NE (strings, nullptr);
    ASSERT_EQ (strings->children.size(), 1u);
    EXPECT_EQ (strings->children[0].key, L"040904E4");

    std::map<std::wstring, std::wstring> table;
    juce::String listing;
    for (const auto& entry : strings->children[0].children)
    {
        table[entry.key] = entry.text;
        listing << "\n  " << entry.key.c_str() << " = \"" << entry.text.c_str() << "\"";
    }
    const std::map<std::wstring, std::wstring> expected {
        { L"CompanyName", L"Dedavazu Audio" }, { L"FileDescription", L"Vivivur Dezidori" },
        { L"FileVersion", L"" VIVIVUR_VERSION },  { L"ProductName", L"Vivivur Dezidori" },
        { L"ProductVersion", L"" VIVIVUR_VERSION },
    };
    EXPECT_TRUE (table == expected && strings->children[0].children.size() == expected.size())
        << "the string table holds:" << listing;

    const auto* variables = childNamed (root, L"VarFileInfo");
    ASSERT_NE (variables, nullptr);
    const auto* translation = childNamed (*variables, L"Translation");
    ASSERT_NE (translation, nullptr);
    const std::vector<BYTE> usEnglishWindows1252 { 0x09, 0x04, 0xE4, 0x04 };
    EXPECT_EQ (translation->binary, usEnglishWindows1252);
}

//==============================================================================
std::vector<WORD> manifestIds (HMODULE module)
{
    std::vector<WORD> ids;
    EnumResourceNamesW (module, MAKEINTRESOURCEW (24), [] (HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) -> BOOL
    {
        if (IS_INTRESOURCE (name))
            reinterpret_cast<std::vector<WORD>*> (found)->push_back (static_cast<WORD> (reinterpret_cast<ULONG_PTR> (name)));
        else
            reinterpret_cast<std::vector<WORD>*> (found)->push_back (0);
        return TRUE;
    }, reinterpret_cast<LONG_PTR> (&ids));
    return ids;
}

// Depth-first search for the first element with the given tag.
const juce::XmlElement* findElement (const juce::XmlElement& root, const juce::String& tag)
{
    if (root.hasTagName (tag))
        return &root;
    for (const auto* child : root.getChildIterator())
        if (const auto* found = findElement (*child, tag))
            return found;
    return nullptr;
}

TEST (WindowsModule, ManifestRunsAsInvokerWithVersion6OfTheCommonControls)
{
    const auto module = LoadLibraryExW (modulePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE (module, nullptr);

    // One manifest, under the id Windows reads for a DLL as it loads it.
    EXPECT_EQ (manifestIds (module), std::vector<WORD> { 2 });

    const auto resource = FindResourceW (module, MAKEINTRESOURCEW (2), MAKEINTRESOURCEW (24));
    ASSERT_NE (resource, nullptr);
    const auto* bytes = static_cast<const char*> (LockResource (LoadResource (module, resource)));
    ASSERT_NE (bytes, nullptr);
    const juce::String text (juce::CharPointer_UTF8 (bytes), static_cast<size_t> (SizeofResource (module, resource)));
    FreeLibrary (module);

    const auto manifest = juce::parseXML (text);
    ASSERT_NE (manifest, nullptr) << text;
    EXPECT_TRUE (manifest->hasTagName ("assembly"));

    const auto* level = findElement (*manifest, "requestedExecutionLevel");
    ASSERT_NE (level, nullptr);
    EXPECT_EQ (level->getStringAttribute ("level"), "asInvoker");
    EXPECT_EQ (level->getStringAttribute ("uiAccess"), "false");

    const auto* dependency = findElement (*manifest, "dependentAssembly");
    ASSERT_NE (dependency, nullptr);
    const auto* identity = dependency->getChildByName ("assemblyIdentity");
    ASSERT_NE (identity, nullptr);
    EXPECT_EQ (identity->getStringAttribute ("type"), "win32");
    EXPECT_EQ (identity->getStringAttribute ("name"), "Microsoft.Windows.Common-Controls");
    EXPECT_EQ (identity->getStringAttribute ("version"), "6.0.0.0");
    EXPECT_EQ (identity->getStringAttribute ("publicKeyToken"), "6595b64144ccf1df");
}
} // namespace
