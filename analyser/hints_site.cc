// Hints of the Stats, Usability and Tech sections, word for word like the
// other sections' (spelling and trailing blanks included).
#include <string>

#include "analyser/hint_rules.h"
#include "common/labels.h"

namespace audit::analyser {

HintList stats_hints(const ResultDict& items, const HintSites& sites) {
  return collect_hints([&](std::vector<std::string>& hints) {
    const Value& pagerank = items.at(label::kPagerank);
    const Value& shares = items.at(label::kFacebookShares);
    const Value& likes = items.at(label::kFacebookLikes);
    const Value& comments = items.at(label::kFacebookComments);
    const Value& publisher = items.at(label::kPublisher);
    const Value& author = items.at(label::kAuthor);
    const Value& publisher_connected = items.at(label::kPublisherConnected);
    const Value& author_connected = items.at(label::kAuthorConnected);
    const Value& plusone = items.at(label::kPlusOne);
    const Value& twitter = items.at(label::kTwitter);
    const std::string help = "https://" + sites.help_host + "/webmasters/answer/";

    if (is_text(publisher, "None")) {
      hints.push_back("Google+ publisher url to profile not found. See " + help + "1708844?hl=en" +
                      " form more details. ");
    }
    if (is_text(author, "None")) {
      hints.push_back("Google+ author url to profile not found. See " + help + "2539557?hl=en" +
                      " form more details. ");
    }
    if (!is_text(publisher, "None") && is_false(publisher_connected)) {
      hints.push_back(
          "Google+ publisher url found but not connected from profile to website. Add link from "
          "Google+ profile about page to your website to create relationship.");
    }
    if (!is_text(author, "None") && is_false(author_connected)) {
      hints.push_back(
          "Google+ author url found but not connected from profile to website. Add link from "
          "Google+ profile about page to your website to create relationship.");
    }
    // The page rank and Facebook counts are texts; a number never matches.
    // "N/A" is no answer (the lookup switched off or failed): nothing was
    // measured, so nothing is judged.
    if (is_text(pagerank, "0")) {
      hints.push_back(
          "Your don't have a Pagerank. Increase link popularity of site by gaining links from "
          "good sites");
    }
    if (is_text(shares, "0")) hints.push_back("Gain some Facebook shares");
    if (is_text(likes, "0")) hints.push_back("Gain some Facebook likes");
    if (is_text(comments, "0")) hints.push_back("Gain some Facebook comments");
    // The +1 and Twitter counts are numbers when a service answered, else
    // the empty text; the text "0" never matches.
    if (is_zero(plusone)) hints.push_back("Gain some Google +1");
    if (is_zero(twitter)) hints.push_back("Gain some tweets");
  });
}

HintList usability_hints(const ResultDict& items, const HintSites& sites) {
  return collect_hints([&](std::vector<std::string>& hints) {
    const Value& multimedia = items.at(label::kMultimediaInternal);
    const Value& google = items.at(label::kGoogleVerification);
    const Value& bing = items.at(label::kBingVerification);
    const Value& yandex = items.at(label::kYandexVerification);
    const Value& docs = items.at(label::kDocsInternal);
    const Value& images = items.at(label::kFoundImages);
    const Value& favicon = items.at(label::kFavicon);

    if (is_zero(multimedia)) hints.push_back("You could add some multimedia files on site.");
    auto unverified = [&](std::string_view engine) {
      const std::string name(engine);
      hints.push_back(
          name + " verification tag not found but there are other ways to verify site in " + name +
          " Webmaster Tools. Webmaster tools are providing valuable information to "
          "site owner so it's good to use it.");
    };
    if (is_text(google, "None")) unverified("Google");
    if (is_text(bing, "None")) unverified("Bing");
    if (is_text(yandex, "None")) unverified("Yandex");
    if (is_zero(docs)) {
      hints.push_back("You could add some document files or links to documents on site.");
    }
    if (is_zero(images)) hints.push_back("You could add some images on site.");
    if (is_text(favicon, "None")) {
      hints.push_back("Favicon not found. Make icon and upload it as http://" +
                      sites.example_domain + "/favicon.ico" +
                      " . If you already have favicon in main website folder and it's still not "
                      "detected, check .htacces or routing rules.");
    }
  });
}

HintList tech_hints(const ResultDict& items) {
  return collect_hints([&](std::vector<std::string>& hints) {
    // A null encoding (the reply names none) leaves the marker; the empty
    // text is a value.
    Value detected("None");
    Value declared("None");
    if (const Value& v = items.at(label::kEncoding); !v.is_none()) detected = v;
    if (const Value& v = items.at(label::kDeclaredEncoding); !v.is_none()) declared = v;

    // Only two known encodings can differ: a missing one is said by its own
    // sentence, not also as a difference from the marker. Encoding names
    // ignore letter case ("UTF-8" is "utf-8"); the declaration may hold more
    // than the name ("charset=utf-8"); an empty declaration is a declaration.
    // Both are texts, or the checks fail before their first sentence.
    const std::string& declared_text = declared.as_text();
    const std::string& detected_text = detected.as_text();
    const bool undeclared = declared_text == "None";
    const bool undetected = detected_text == "None";
    if (!undeclared && !undetected &&
        !contains(ascii_lower(declared_text), ascii_lower(detected_text))) {
      hints.push_back("Declared encoding is different from detected encoding.");
    }
    if (undeclared) hints.push_back("Encoding declaration is missing.");
    if (undetected) {
      hints.push_back(
          "Can't detect encoding. It's possible that server didn't return proper headers.");
    }
    if (number(items.at(label::kAccessTime)) > 5.0) {
      hints.push_back(
          "Access time is to site is longer than 5 seconds. It can be coused by poor internet "
          "connections or poor performance of the server. ");
    }
  });
}

}  // namespace audit::analyser
