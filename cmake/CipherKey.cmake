# Key values of the password protection. Both programs are built with them and must agree:
# a password stored by one build can be read only by a build with the same modulus and
# decrypt exponent. The default is an RSA key pair; any other pair is checked below.
set(QN_CIPHER_MODULUS 351861043 CACHE STRING
  "Password key: modulus, 29 bits, a product of distinct primes")
set(QN_ENCRYPT_EXPONENT 32099 CACHE STRING
  "Password key: encrypt exponent, 15 bits")
set(QN_DECRYPT_EXPONENT 442538735 CACHE STRING
  "Password key: decrypt exponent, 29 bits, inverse of the encrypt exponent")

function(_qn_cipher_key_fail)
  string(CONCAT text ${ARGV})
  message(FATAL_ERROR "Invalid password key: ${text}\n"
    "Stored passwords must decrypt to what was encrypted. Choose an RSA key pair: "
    "QN_CIPHER_MODULUS = p * q with distinct primes p, q (2^28 <= p * q < 2^29), "
    "QN_ENCRYPT_EXPONENT e with 2^14 <= e < 2^15, and QN_DECRYPT_EXPONENT d with "
    "2^28 <= d < 2^29 and e * d = 1 mod lcm(p - 1, q - 1).")
endfunction()

# Checks that `name` holds a decimal integer in [low, high).
function(_qn_cipher_key_check_width name low high bits)
  set(value "${${name}}")
  # Nine digits at most keeps math(EXPR) far from overflow and rules out octal or hex.
  if(NOT value MATCHES "^[1-9][0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?$")
    _qn_cipher_key_fail("${name}=\"${value}\" is not a decimal number of ${bits} bits.")
  endif()
  if(value LESS low OR NOT value LESS high)
    _qn_cipher_key_fail("${name}=${value} does not have ${bits} bits (${low} <= value < ${high}).")
  endif()
endfunction()

# Divides every factor `f` out of the variable named `rest_var`, appending `f` to the list
# named `factors_var` once per division.
function(_qn_cipher_key_take_factor rest_var factors_var f)
  set(rest "${${rest_var}}")
  set(factors "${${factors_var}}")
  math(EXPR remainder "${rest} % ${f}")
  while(remainder EQUAL 0)
    list(APPEND factors ${f})
    math(EXPR rest "${rest} / ${f}")
    math(EXPR remainder "${rest} % ${f}")
  endwhile()
  set(${rest_var} "${rest}" PARENT_SCOPE)
  set(${factors_var} "${factors}" PARENT_SCOPE)
endfunction()

# Prime factors of `n` (below 2^29) with repetition, by trial division up to sqrt(n).
# Candidates 6k - 1 and 6k + 1 are tested in one step; at most about 3,900 steps.
function(_qn_cipher_key_factor n out_var)
  set(rest ${n})
  set(factors "")
  _qn_cipher_key_take_factor(rest factors 2)
  _qn_cipher_key_take_factor(rest factors 3)
  set(f 5)
  while(1)
    math(EXPR square "${f} * ${f}")
    if(square GREATER rest)
      break()
    endif()
    math(EXPR hit "(${rest} % ${f}) * (${rest} % (${f} + 2))")
    if(hit EQUAL 0)
      math(EXPR f2 "${f} + 2")
      _qn_cipher_key_take_factor(rest factors ${f})
      _qn_cipher_key_take_factor(rest factors ${f2})
    endif()
    math(EXPR f "${f} + 6")
  endwhile()
  if(rest GREATER 1)
    list(APPEND factors ${rest})
  endif()
  set(${out_var} "${factors}" PARENT_SCOPE)
endfunction()

function(_qn_cipher_key_gcd a b out_var)
  while(NOT b EQUAL 0)
    math(EXPR t "${a} % ${b}")
    set(a ${b})
    set(b ${t})
  endwhile()
  set(${out_var} ${a} PARENT_SCOPE)
endfunction()

# Raising every v < n to e and then to d modulo n gives v back exactly when n is
# square-free and e * d = 1 modulo lambda(n) = lcm(p - 1) over its prime factors p.
function(_qn_cipher_key_check)
  _qn_cipher_key_check_width(QN_CIPHER_MODULUS 268435456 536870912 29)
  _qn_cipher_key_check_width(QN_ENCRYPT_EXPONENT 16384 32768 15)
  _qn_cipher_key_check_width(QN_DECRYPT_EXPONENT 268435456 536870912 29)

  _qn_cipher_key_factor(${QN_CIPHER_MODULUS} factors)
  # The factors come in ascending order, so a repeated one follows itself.
  set(previous 0)
  foreach(p IN LISTS factors)
    if(p EQUAL previous)
      _qn_cipher_key_fail("QN_CIPHER_MODULUS=${QN_CIPHER_MODULUS} is divisible by ${p}^2, so "
        "multiples of ${p} would not survive the round trip.")
    endif()
    set(previous ${p})
  endforeach()
  string(REPLACE ";" " * " product "${factors}")
  list(LENGTH factors factor_count)
  if(factor_count LESS 2)
    _qn_cipher_key_fail("QN_CIPHER_MODULUS=${QN_CIPHER_MODULUS} is prime, not a product of "
      "distinct primes.")
  endif()

  set(lambda 1)
  foreach(p IN LISTS factors)
    math(EXPR p_minus_1 "${p} - 1")
    _qn_cipher_key_gcd(${lambda} ${p_minus_1} g)
    math(EXPR lambda "${lambda} / ${g} * ${p_minus_1}")
  endforeach()
  # e * d stays below 2^44, well inside math(EXPR)'s 64 bits.
  math(EXPR residue "(${QN_ENCRYPT_EXPONENT} * ${QN_DECRYPT_EXPONENT}) % ${lambda}")
  if(NOT residue EQUAL 1)
    _qn_cipher_key_fail("QN_ENCRYPT_EXPONENT=${QN_ENCRYPT_EXPONENT} and "
      "QN_DECRYPT_EXPONENT=${QN_DECRYPT_EXPONENT} are not inverse modulo "
      "lcm(p - 1) = ${lambda} of QN_CIPHER_MODULUS=${QN_CIPHER_MODULUS} = ${product} "
      "(e * d mod ${lambda} = ${residue}, not 1).")
  endif()
endfunction()

_qn_cipher_key_check()

set(QN_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/../src/config/cipher_key.h.in"
  "${QN_GENERATED_DIR}/config/cipher_key.h" @ONLY)

# Included as "config/cipher_key.h" by both programs and the tests.
add_library(qn_cipher_key INTERFACE)
target_include_directories(qn_cipher_key INTERFACE "${QN_GENERATED_DIR}")
