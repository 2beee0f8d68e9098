#pragma once

#include "common/text.h"
#include "os/xml_reader.h"

namespace qn::ix {

// What a call needs from the service description.
struct ServiceDescription {
  String operationsNamespace;  // of the request elements
  String typesNamespace;       // of the records and arrays
  String endpoint;             // soap:address of the chosen port
};

// The description's location for a configured Indexserver address: the address, a
// "/" unless it already ends in one, then "ix?WSDL". An empty address gives "ix?WSDL".
String DescriptionLocation(StringView address);

// Reads a WSDL 1.1 description in one pass, descending only into the parts that
// matter: the schema that declares ClientInfo, the first operation of each binding and
// the wanted service. The operations namespace is the soap:body namespace of the
// port's binding, or the description's targetNamespace when the binding names none.
// Throws IxError (German) when the description lacks one of the three values, and
// os::XmlError when it is not well-formed.
ServiceDescription ReadServiceDescription(os::XmlReader& reader, StringView service,
                                          StringView port);

}  // namespace qn::ix
