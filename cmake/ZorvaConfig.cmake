# Compiled-in settings. There is no configuration file at run time: a build points at one
# server, and the default build points at the local dev server.
set(ZORVA_API_BASE_URL "http://127.0.0.1:8765" CACHE STRING "Identity server base URL")
set(ZORVA_API_EXTRA_CANDIDATES "" CACHE STRING "Further base URL candidates, separated by ';'")
set(ZORVA_MEDIA_BASE_URL "ws://127.0.0.1:8765" CACHE STRING "Media server base URL for call rooms")
set(ZORVA_PUBLIC_WEB_BASE_URL "http://127.0.0.1:8765" CACHE STRING "Public web and voice-proxy base URL")
set(ZORVA_PUBLIC_SITE_URL "https://zorva.local" CACHE STRING "The service's public web site (profile links)")
set(ZORVA_ID_WEB_BASE_URL "http://127.0.0.1:8765" CACHE STRING "Identity service web base URL (its consent page for the browser)")
set(ZORVA_CONSENT_HOSTS "127.0.0.1;localhost" CACHE STRING "Hosts whose /oauth/auth links open the consent screen, ';'-separated")
set(ZORVA_LINK_HOSTS "127.0.0.1;localhost" CACHE STRING "The service's own web hosts, ';'-separated")
set(ZORVA_MAIL_DOMAIN "zorva.local" CACHE STRING "Mail domain of the service")
set(ZORVA_APP_VERSION "1.1.24+225" CACHE STRING "Version shown to users and sent to the update check")
set(ZORVA_UPDATE_FLAVOUR "dev" CACHE STRING "Update-check flavour")
set(ZORVA_VERSION_PREFIX "DEV" CACHE STRING "Label shown before the version; empty shows the version alone")
# A static key pair for the peer-to-peer mesh, 64 hexadecimal digits each. The app does not use it:
# each device makes its own pair on first use and keeps it in the secure store. The default is all
# zeros, which the mesh refuses wherever a transport can reach peers.
set(ZORVA_MESH_STATIC_PRIVATE_KEY "0000000000000000000000000000000000000000000000000000000000000000"
    CACHE STRING "Mesh static private key (hex)")
set(ZORVA_MESH_STATIC_PUBLIC_KEY "0000000000000000000000000000000000000000000000000000000000000000"
    CACHE STRING "Mesh static public key (hex)")

function(zorva_cxx_string_list out input)
  set(items "")
  foreach(item IN LISTS input)
    if(NOT item STREQUAL "")
      string(APPEND items "\"${item}\", ")
    endif()
  endforeach()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

zorva_cxx_string_list(ZORVA_API_EXTRA_CANDIDATES_LIST "${ZORVA_API_EXTRA_CANDIDATES}")
zorva_cxx_string_list(ZORVA_CONSENT_HOSTS_LIST "${ZORVA_CONSENT_HOSTS}")
zorva_cxx_string_list(ZORVA_LINK_HOSTS_LIST "${ZORVA_LINK_HOSTS}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.h.in
               ${CMAKE_BINARY_DIR}/generated/zorva/build_config.h @ONLY)

add_library(zorva_build_config INTERFACE)
target_include_directories(zorva_build_config INTERFACE ${CMAKE_BINARY_DIR}/generated)
