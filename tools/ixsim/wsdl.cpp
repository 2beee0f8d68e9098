/*
 * Builds one WSDL 1.1 document as a string, from tables of record types, array types and
 * operations. A generated filler part multiplies nouns, verbs and field names into further types
 * and operations. BuildWsdl writes the schema first, then walks one operation list three times for
 * messages, port type and binding, so the names that link these sections agree. Prefixes depend on
 * the place: inside the schema tns means the types namespace and plain names mean XML Schema,
 * while outside it tns means the operations namespace, ns2 the types and xsd XML Schema. Padding
 * goes in last.
 */
#include "wsdl.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace ixsim {
namespace {

// Holds bare pointers, so both strings must outlive the member; the tables here pass string
// literals.
struct Member {
  const char* name;
  const char* type;  // in the schema: "string", "int", "long", "boolean" or "tns:X"
};

struct TypeDef {
  std::string name;
  std::vector<Member> members;
  // A record that derives inherits changedMembers in front of its own members. The tables of
  // constants and the exception are plain records and turn it off.
  bool valueClass = true;  // derives from ValueClass
};

struct Part {
  std::string name;
  // Messages stand outside the schema, so even built-in types need their prefix here; a "tns:"
  // type would point into the operations namespace.
  std::string type;  // "xsd:..." or "ns2:..."
};

struct Operation {
  std::string name;
  std::vector<Part> parts;
  std::string result;  // empty: the operation returns nothing
};

// The table is built on the first call and shared by later ones. Each "tns:" type named in it
// needs a definition here, in kArrays or among the filler nouns, or the schema has a dangling
// reference. Member order becomes the order of the elements in the sequence. The result of
// getConstants is a tree of three levels: IXServicePortC holds LOCK of type LockC, whose YES is a
// LockZ with one long, bset.
const std::vector<TypeDef>& RecordTypes() {
  static const std::vector<TypeDef> types = {
      {"ClientInfo",
       {{"callId", "string"},
        {"country", "string"},
        {"language", "string"},
        {"ticket", "string"},
        {"timeZone", "string"}}},
      {"LoginResult",
       {{"clientInfo", "tns:ClientInfo"}, {"ticketLifetime", "int"}, {"user", "tns:UserInfo"}}},
      {"ServerInfo",
       {{"indexServers", "tns:ArrayOfstring"},
        {"license", "tns:LicenseInfo"},
        {"replProcessOnServerId", "string"},
        {"version", "string"}}},
      {"LicenseInfo", {{"expiryDate", "string"}, {"licenseKey", "string"}, {"seats", "int"}}},
      {"UserInfo",
       {{"TStamp", "string"},
        {"desc", "string"},
        {"flags", "int"},
        {"flags2", "int"},
        {"groupList", "tns:ArrayOfint"},
        {"guid", "string"},
        {"id", "int"},
        {"keylist", "tns:ArrayOfint"},
        {"lastLoginIso", "string"},
        {"name", "string"},
        {"parent", "int"},
        {"pwd", "string"},
        {"sessions", "tns:ArrayOfstring"},
        {"superiorId", "int"},
        {"type", "int"},
        {"userProps", "tns:ArrayOfstring"}}},
      {"UserName", {{"flags", "int"}, {"id", "int"}, {"name", "string"}, {"type", "int"}}},
      {"KeyInfo", {{"id", "int"}, {"name", "string"}}},
      {"EditInfo",
       {{"docTemplates", "tns:ArrayOfstring"},
        {"document", "tns:Document"},
        {"keywords", "tns:ArrayOfstring"},
        {"markerNames", "tns:ArrayOfstring"},
        {"mask", "tns:DocMask"},
        {"maskNames", "tns:ArrayOfMaskName"},
        {"notes", "tns:ArrayOfstring"},
        {"pathNames", "tns:ArrayOfstring"},
        {"replNames", "tns:ArrayOfstring"},
        {"sord", "tns:Sord"},
        {"sordTypes", "tns:ArrayOfstring"}}},
      {"MaskName",
       {{"access", "int"},
        {"documentMask", "boolean"},
        {"folderMask", "boolean"},
        {"guid", "string"},
        {"id", "int"},
        {"name", "string"},
        {"searchMask", "boolean"}}},
      {"DocMask",
       {{"DAcl", "string"},
        {"acl", "string"},
        {"flowId", "int"},
        {"guid", "string"},
        {"id", "int"},
        {"index", "string"},
        {"lines", "tns:ArrayOfDocMaskLine"},
        {"name", "string"},
        {"text", "string"},
        {"TStamp", "string"}}},
      {"DocMaskLine",
       {{"access", "int"},
        {"comment", "string"},
        {"id", "int"},
        {"key", "string"},
        {"max", "int"},
        {"min", "int"},
        {"name", "string"},
        {"readOnly", "boolean"},
        {"type", "int"}}},
      {"Document",
       {{"atts", "tns:ArrayOfDocVersion"}, {"docs", "tns:ArrayOfDocVersion"}, {"objId", "string"}}},
      {"DocVersion",
       {{"accessDateIso", "string"},
        {"contentType", "string"},
        {"createDateIso", "string"},
        {"ext", "string"},
        {"guid", "string"},
        {"id", "int"},
        {"md5", "string"},
        {"objId", "int"},
        {"size", "long"},
        {"url", "string"},
        {"version", "string"},
        {"workVersion", "boolean"}}},
      {"ConfigFile",
       {{"dir", "string"},
        {"fileData", "tns:FileData"},
        {"isDirectory", "boolean"},
        {"lastModifiedISO", "string"},
        {"name", "string"},
        {"size", "long"},
        {"uploadResult", "string"},
        {"url", "string"}}},
      {"FileData", {{"contentType", "string"}, {"data", "base64Binary"}}},
      {"Sord",
       {{"IDateIso", "string"},
        {"XDateIso", "string"},
        {"guid", "string"},
        {"id", "int"},
        {"mask", "int"},
        {"name", "string"},
        {"parentId", "int"},
        {"type", "int"}}},
      {"CheckoutUsersZ", {{"bset", "long"}}},
      {"LockZ", {{"bset", "long"}}},
      {"ConfigFileZ", {{"bset", "long"}}},
      {"DocMaskZ", {{"bset", "long"}}},
      {"EditInfoZ", {{"bset", "long"}}},
      {"CheckoutUsersC",
       {{"ALL_GROUPS", "tns:CheckoutUsersZ"},
        {"ALL_USERS", "tns:CheckoutUsersZ"},
        {"BY_IDS", "tns:CheckoutUsersZ"},
        {"GROUPS_OF_MEMBER_RECURSIVE", "tns:CheckoutUsersZ"}},
       false},
      {"LockC", {{"IF_FREE", "tns:LockZ"}, {"NO", "tns:LockZ"}, {"YES", "tns:LockZ"}}, false},
      {"ConfigFileC", {{"mbAll", "tns:ConfigFileZ"}, {"mbNoFileData", "tns:ConfigFileZ"}}, false},
      {"DocMaskC", {{"mbAll", "tns:DocMaskZ"}, {"mbLines", "tns:DocMaskZ"}}, false},
      {"EditInfoC",
       {{"mbAll", "tns:EditInfoZ"},
        {"mbBasicData", "tns:EditInfoZ"},
        {"mbDocument", "tns:EditInfoZ"}},
       false},
      {"IXServicePortC",
       {{"CHECKOUT_USERS", "tns:CheckoutUsersC"},
        {"CONFIG_FILE", "tns:ConfigFileC"},
        {"DOC_MASK", "tns:DocMaskC"},
        {"EDIT_INFO", "tns:EditInfoC"},
        {"LOCK", "tns:LockC"}},
       false},
      {"IXExceptionC", {{"message", "string"}, {"exceptionType", "int"}}, false},
  };
  return types;
}

// Arrays of the interface: wire name and item type.
constexpr std::array<std::pair<const char*, const char*>, 12> kArrays = {{
    {"ArrayOfstring", "string"},
    {"ArrayOfint", "int"},
    {"ArrayOfUserInfo", "tns:UserInfo"},
    {"ArrayOfUserName", "tns:UserName"},
    {"ArrayOfKeyInfo", "tns:KeyInfo"},
    {"ArrayOfMaskName", "tns:MaskName"},
    {"ArrayOfDocMaskLine", "tns:DocMaskLine"},
    {"ArrayOfDocVersion", "tns:DocVersion"},
    {"ArrayOfConfigFile", "tns:ConfigFile"},
    {"ArrayOfSord", "tns:Sord"},
    {"ArrayOfKeyword", "tns:Keyword"},
    {"ArrayOfWFDiagram", "tns:WFDiagram"},
}};

// The rest of the published interface: real services carry far more than a client
// uses, and a client must cope with a description of that size.
constexpr std::array<const char*, 24> kFillerNouns = {
    "Keyword",      "WFDiagram",    "Note",      "Reminder",  "Activity",  "Replication",
    "Notification", "Subscription", "Report",    "Counter",   "Attribute", "Property",
    "Relation",     "Template",     "Workspace", "Archive",   "Storage",   "Thesaurus",
    "Marker",       "Feed",         "Action",    "Signature", "Cluster",   "Event"};
// The order of nouns and verbs fixes the generated names, because Operations derives plural
// endings and parameters from a running number; inserting an entry changes the operations after
// it.
constexpr std::array<const char*, 7> kFillerVerbs = {"checkout", "checkin", "delete", "find",
                                                     "create",   "lock",    "export"};
// Declared as string in the filler and padding records, whatever the name suggests, so each of
// them is nillable.
constexpr std::array<const char*, 24> kFillerFields = {
    "id",        "guid",    "name",          "desc",       "TStamp",   "ownerId",
    "ownerName", "flags",   "createDateIso", "access",     "parentId", "status",
    "priority",  "comment", "startDateIso",  "endDateIso", "nodeId",   "userId",
    "userName",  "objId",   "version",       "deleted",    "locked",   "changedBy"};

// Puts the 12 hand-written operations first and then adds 155 generated ones, 167 in all. The list
// is built anew on each call.
std::vector<Operation> Operations() {
  const Part ci{"ClientInfo_1", "ns2:ClientInfo"};
  std::vector<Operation> ops = {
      {"login",
       {ci,
        {"String_2", "xsd:string"},
        {"String_3", "xsd:string"},
        {"String_4", "xsd:string"},
        {"String_5", "xsd:string"}},
       "ns2:LoginResult"},
      {"getConstants", {ci}, "ns2:IXServicePortC"},
      {"getServerInfo", {ci}, "ns2:ServerInfo"},
      {"alive", {ci}, ""},
      {"logout", {ci}, ""},
      {"checkoutUsers",
       {ci,
        {"arrayOfString_2", "ns2:ArrayOfstring"},
        {"CheckoutUsersZ_3", "ns2:CheckoutUsersZ"},
        {"LockZ_4", "ns2:LockZ"}},
       "ns2:ArrayOfUserInfo"},
      {"getUserNames",
       {ci, {"arrayOfString_2", "ns2:ArrayOfstring"}, {"CheckoutUsersZ_3", "ns2:CheckoutUsersZ"}},
       "ns2:ArrayOfUserName"},
      {"checkoutKeys",
       {ci, {"arrayOfString_2", "ns2:ArrayOfstring"}, {"LockZ_3", "ns2:LockZ"}},
       "ns2:ArrayOfKeyInfo"},
      {"createSord",
       {ci,
        {"String_2", "xsd:string"},
        {"String_3", "xsd:string"},
        {"EditInfoZ_4", "ns2:EditInfoZ"}},
       "ns2:EditInfo"},
      {"checkoutDocMask",
       {ci, {"String_2", "xsd:string"}, {"DocMaskZ_3", "ns2:DocMaskZ"}, {"LockZ_4", "ns2:LockZ"}},
       "ns2:DocMask"},
      {"checkoutConfigFiles",
       {ci,
        {"arrayOfString_2", "ns2:ArrayOfstring"},
        {"ConfigFileZ_3", "ns2:ConfigFileZ"},
        {"LockZ_4", "ns2:LockZ"}},
       "ns2:ArrayOfConfigFile"},
      {"checkoutDoc",
       {ci,
        {"String_2", "xsd:string"},
        {"String_3", "xsd:string"},
        {"EditInfoZ_4", "ns2:EditInfoZ"},
        {"LockZ_5", "ns2:LockZ"}},
       "ns2:EditInfo"},
  };
  size_t filler = 0;
  for (const char* noun : kFillerNouns) {
    for (const char* verb : kFillerVerbs) {
      // Leaves only the inner loop; for later nouns the test is true at once, so nothing more is
      // added. With 7 verbs per noun, 22 nouns are used in full (154 operations), Cluster gets
      // only checkoutCluster, and Event gets none, though its record type is still in the schema.
      if (filler == 155) break;
      // The running number picks the shape: number 0 gives checkoutKeywords with String_2, int_3
      // and LockZ_4, number 1 gives checkinKeyword with String_2 alone, and number 5 gives
      // lockKeyword with String_2 and LockZ_4, each after the ClientInfo part.
      std::string n = std::string(verb) + noun + (filler % 3 == 0 ? "s" : "");
      Operation op{n, {ci}, ""};
      op.parts.push_back({"String_2", "xsd:string"});
      if (filler % 2 == 0) op.parts.push_back({"int_3", "xsd:int"});
      if (filler % 5 == 0) op.parts.push_back({"LockZ_4", "ns2:LockZ"});
      // Matches the result to the verb: find and checkout return an array, create a single record,
      // delete nothing, and checkin, lock and export a string. The ns2 types named here exist
      // because the schema has a record and an array for every noun.
      if (std::string_view(verb) == "find" || std::string_view(verb) == "checkout") {
        op.result = std::string("ns2:ArrayOf") + noun;
      } else if (std::string_view(verb) == "create") {
        op.result = std::string("ns2:") + noun;
      } else if (std::string_view(verb) != "delete") {
        op.result = "xsd:string";
      }
      ops.push_back(op);
      ++filler;
    }
  }
  return ops;
}

// Appends one complexType to out. A derived record puts its sequence two levels deeper, inside
// complexContent and extension; a plain one has the sequence directly below the type.
void AppendRecord(std::string& out, const std::string& name, const std::vector<Member>& members,
                  bool valueClass) {
  out += "      <complexType name=\"" + name + "\">\n";
  std::string indent = "        ";
  if (valueClass) {
    out += "        <complexContent>\n          <extension base=\"tns:ValueClass\">\n";
    indent = "            ";
  }
  out += indent + "<sequence>\n";
  for (const Member& m : members) {
    out += indent + "  <element name=\"" + m.name + "\" type=\"" + m.type + "\"";
    // Only references and strings may be nil. A number, boolean or base64Binary member is written
    // without nillable and so has no way to say null.
    if (std::string_view(m.type).starts_with("tns:") || std::string_view(m.type) == "string") {
      out += " nillable=\"true\"";
    }
    out += "/>\n";
  }
  out += indent + "</sequence>\n";
  if (valueClass) out += "          </extension>\n        </complexContent>\n";
  out += "      </complexType>\n";
}

// SOAP 1.1 encoding describes an array by restricting soap11-enc:Array: the item type is in the
// arrayType attribute, for example wsdl:arrayType="tns:Sord[]", and no element is declared. The
// prefixes wsdl and soap11-enc come from the schema element.
void AppendArray(std::string& out, const std::string& name, const std::string& item) {
  out += "      <complexType name=\"" + name +
         "\">\n        <complexContent>\n          <restriction base=\"soap11-enc:Array\">\n"
         "            <attribute ref=\"soap11-enc:arrayType\" wsdl:arrayType=\"" +
         item +
         "[]\"/>\n          </restriction>\n        </complexContent>\n"
         "      </complexType>\n";
}

// Record types named Padding<n>, each with the filler fields, together at least
// `bytes` long.
std::string PaddingTypes(size_t bytes) {
  std::vector<Member> members;
  for (const char* f : kFillerFields) members.push_back({f, "string"});
  std::string out;
  // Stops after the first record that reaches the length, so the result overshoots by less than
  // one record. Zero bytes give an empty string. The number keeps the type names distinct.
  for (size_t n = 1; out.size() < bytes; ++n) {
    AppendRecord(out, "Padding" + std::to_string(n), members, true);
  }
  return out;
}

}  // namespace

// endpoint is inserted without XML escaping, so it has to be valid attribute text already.
std::string BuildWsdl(const std::string& endpoint, size_t minBytes) {
  const std::string ops = kOpsNamespace;
  const std::string types = kTypesNamespace;
  std::string out;
  out.reserve(512 * 1024);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\" xmlns:tns=\"" + ops +
         "\" xmlns:ns2=\"" + types +
         "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
         " xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" name=\"IndexServer\""
         " targetNamespace=\"" +
         ops + "\">\n";
  out += "  <types>\n    <schema xmlns=\"http://www.w3.org/2001/XMLSchema\" xmlns:tns=\"" + types +
         "\" xmlns:soap11-enc=\"http://schemas.xmlsoap.org/soap/encoding/\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         " xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" targetNamespace=\"" +
         types + "\">\n";
  // Needed for the references to soap11-enc:Array and arrayType in the array types.
  out += "      <import namespace=\"http://schemas.xmlsoap.org/soap/encoding/\"/>\n";
  // The base type must not extend itself, hence false.
  AppendRecord(out, "ValueClass", {{"changedMembers", "long"}}, false);
  for (const TypeDef& t : RecordTypes()) AppendRecord(out, t.name, t.members, t.valueClass);
  for (const auto& [name, item] : kArrays) AppendArray(out, name, item);
  for (const char* noun : kFillerNouns) {
    std::vector<Member> members;
    for (const char* f : kFillerFields) members.push_back({f, "string"});
    // kArrays already defines the arrays of these two; a second definition of the same name would
    // make the schema invalid. Their records are written here like the others.
    if (std::string_view(noun) != "Keyword" && std::string_view(noun) != "WFDiagram") {
      AppendArray(out, std::string("ArrayOf") + noun, std::string("tns:") + noun);
    }
    AppendRecord(out, noun, members, true);
  }
  // An offset rather than an iterator, because the text appended below may move the buffer. It
  // points just before the closing schema tag, where more types can be inserted.
  const size_t schemaEnd = out.size();
  out += "    </schema>\n  </types>\n";

  const std::vector<Operation> operations = Operations();
  out +=
      "  <message name=\"IXException\">\n    <part name=\"IXException\" "
      "type=\"ns2:IXExceptionC\"/>\n  </message>\n";
  for (const Operation& op : operations) {
    out += "  <message name=\"IXServicePortIF_" + op.name + "\">\n";
    for (const Part& p : op.parts) {
      out += "    <part name=\"" + p.name + "\" type=\"" + p.type + "\"/>\n";
    }
    out += "  </message>\n  <message name=\"IXServicePortIF_" + op.name + "Response\">\n";
    // An operation without a result still gets its response message, with no part in it, so alive
    // and logout are request and response, not one-way.
    if (!op.result.empty()) out += "    <part name=\"result\" type=\"" + op.result + "\"/>\n";
    out += "  </message>\n";
  }
  out += "  <portType name=\"IXServicePortIF\">\n";
  for (const Operation& op : operations) {
    std::string order;
    // Lists the part names separated by blanks, in the order of the message, as in "ClientInfo_1
    // String_2 LockZ_4".
    for (const Part& p : op.parts) order += (order.empty() ? "" : " ") + p.name;
    out += "    <operation name=\"" + op.name + "\" parameterOrder=\"" + order +
           "\">\n      <input message=\"tns:IXServicePortIF_" + op.name +
           "\"/>\n      <output message=\"tns:IXServicePortIF_" + op.name +
           "Response\"/>\n      <fault name=\"IXException\" message=\"tns:IXException\"/>\n"
           "    </operation>\n";
  }
  out += "  </portType>\n";
  const std::string body =
      "encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
      "use=\"encoded\" namespace=\"" +
      ops + "\"";
  out +=
      "  <binding name=\"IXServicePortIFBinding\" type=\"tns:IXServicePortIF\">\n"
      "    <soap:binding transport=\"http://schemas.xmlsoap.org/soap/http\" style=\"rpc\"/>\n";
  for (const Operation& op : operations) {
    out += "    <operation name=\"" + op.name +
           "\">\n      <soap:operation soapAction=\"\"/>\n      <input>\n        <soap:body " +
           body + "/>\n      </input>\n      <output>\n        <soap:body " + body +
           "/>\n      </output>\n      <fault name=\"IXException\">\n"
           "        <soap:fault name=\"IXException\" " +
           body + "/>\n      </fault>\n    </operation>\n";
  }
  out += "  </binding>\n";
  out +=
      "  <service name=\"IndexServer\">\n    <port name=\"IXServicePortIFPort\" "
      "binding=\"tns:IXServicePortIFBinding\">\n      <soap:address location=\"" +
      endpoint + "\"/>\n    </port>\n  </service>\n</definitions>\n";
  // Only here is the full length known. With 270,000 bytes built and minBytes 300,000,
  // PaddingTypes supplies at least 30,000 bytes, and the insertion keeps them inside the schema.
  // With minBytes 0 the text stays as it is.
  if (out.size() < minBytes) out.insert(schemaEnd, PaddingTypes(minBytes - out.size()));
  return out;
}

}  // namespace ixsim
