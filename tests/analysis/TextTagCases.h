/*
 * Supplies constant sample data for checking which tags a piece of text receives: three tables
 * share one record type, so a single loop body can judge any of them. A record flows one way: its
 * title and text are the input, and the remaining fields are the expected outcome to compare the
 * result with. The tables differ in how far their scores can be believed, so a case moved from one
 * to another, or a rule adjusted to suit the later two, changes what those scores mean. As inline
 * constexpr arrays of string literals they can be included from several source files, need no
 * set-up or freeing, and take their length from their initialisers.
 */
#pragma once
// Texts as people keep them, each with the tags a person would keep and the
// tags that must not appear. The tags a text gets are judged against these
// lists by the tests of the note and the screenshot path.

namespace kovi::test {

// An aggregate filled by position, so the order of the fields is part of the format: title, text,
// keep, never, subject. The five share one type, and swapping two of them compiles while silently
// turning wanted tags into forbidden ones. A dropped comma is just as quiet: neighbouring literals
// join, so text would swallow keep, never would land in keep, and the last field would become a
// null pointer. A new field belongs at the end, or the existing rows shift. The pointers refer to
// literals with static lifetime, so a copied record stays valid and nothing is owned.
struct TextTagCase {
    // Can supply both wanted and unwanted words: "Sunday pancakes" gives pancake to keep but
    // sunday to never, so copying the title's words into the tags would fail. It may also say
    // nothing about the content, as with "Screenshot", where the expected tags come from the text.
    // Where it is empty, the text may open with its own heading line, such as "Banana bread", or
    // go straight into prose, as the piano note does. Titles repeat, so they cannot serve as a
    // unique key; a failure message needs the index or the start of the text as well.
    const char* title;   // the clip's title; empty when it has none
    // Line breaks are part of the input: they separate mail headers from the body, headings from
    // prose, and list items that start with "-", "*", "[ ]" or a number. Header names vary in case
    // and order on purpose of coverage, as in "FROM:" and "subject:". Long texts are written as
    // neighbouring literals joined with nothing between them, so a piece ending in mid-sentence
    // needs its trailing space: "in a hot pan " followed by "and serve" would otherwise read
    // "panand". Some texts hold accented letters, so a byte count can exceed the number of
    // characters.
    const char* text;
    // Written in lower case, with no space after a comma, so splitting at commas needs no
    // trimming. Spaces inside an entry belong to the tag: the pancake list splits into 11 entries,
    // but splitting at spaces too would give 13, breaking up "baking powder" and "maple syrup".
    // Entries are mostly base forms and need not occur literally in the text: "eggs" is listed as
    // egg, "fungi" as fungus, and "accessible" leads to accessibility, while names such as
    // binoculars stay plural. A word in neither list, such as whisk in the pancake case, is left
    // unjudged.
    const char* keep;    // comma-separated: tags a person would file it under
    // Holds for its own case and cannot be merged into one global stop list: tin is forbidden in
    // the chickpea curry but wanted for the bird feeder, and chair is forbidden in the board
    // minutes but wanted for the football tournament. Compare whole entries, not substrings. The
    // parents' evening forbids card yet keeps library card, and Skye forbids man yet keeps old man
    // of storr, so a substring search would reject correct tags. Some entries do not occur in the
    // input at all, such as ingredient for the pancakes, which guards against tags that are
    // inferred and not read.
    const char* never;   // comma-separated: tags that must not appear
    // Also filled in for cases without a title, where it comes from the content: dentist from a
    // mail's subject line, piano from plain prose. Its place in a title follows no fixed position:
    // "Mushroom risotto" gives the last word, "Lentil soup" the first, and "Bird feeder" both. It
    // uses the same lower-case base form as the tag lists, so "pancakes" becomes pancake. Do not
    // assume that it is repeated in keep: "Study plan" has study here but not there. Test for an
    // empty value before searching with it, because an empty string is found in any string and the
    // check would pass without proving anything.
    const char* subject; // the noun the title names, when it names one
};

// Texts the rule was shaped against.
inline constexpr TextTagCase kTextTagCases[] = {
    // Recipes
    {"Sunday pancakes",
     "2 eggs\n250 ml milk\n1 cup flour\n1 tsp baking powder\na pinch of salt\n1 tbsp sugar\n\n"
     "Whisk the eggs and milk, fold in the flour and let the batter rest. Fry the pancakes in a hot pan "
     "and serve the pancakes with maple syrup.",
     "pancake,egg,milk,flour,batter,syrup,sugar,salt,pan,baking powder,maple syrup",
     "sunday,day,cup,pinch,ingredient", "pancake"},
    {"Mushroom risotto",
     "Ingredients: 300 g arborio rice, 250 g mushrooms, a handful of dried porcini, 1 shallot, 50 g butter, "
     "a glass of white wine, 1 litre stock, parmesan.\n"
     "Soak the porcini in warm water. Sweat the shallot in the butter, add the rice and toast it, then the wine. "
     "Add the stock a ladle at a time. Stir the mushrooms and porcini into the risotto and finish with parmesan.",
     "risotto,mushroom,porcini,rice,shallot,parmesan,wine,butter,stock,arborio",
     "sweat,ingredient,handful,glass,time,ladle", "risotto"},
    {"Lentil soup",
     "A warming soup for cold evenings. Fry an onion, two carrots and a stick of celery in olive oil, add cumin "
     "and 200 g red lentils, cover with stock and simmer for 25 minutes. Blend half of the soup, squeeze in a "
     "lemon. The lentils thicken it as it stands.",
     "lentil,soup,onion,carrot,celery,cumin,olive oil,stock,lemon",
     "evening,minute,half,stick", "lentil"},
    {"",
     "Banana bread\n\n3 ripe bananas, 75 g melted butter, 150 g sugar, 1 egg, 190 g flour, 1 tsp baking soda, "
     "cinnamon.\nMash the bananas, stir in the butter, sugar and egg, then the flour. Bake the loaf for an hour "
     "at 175 degrees.",
     "banana,bread,banana bread,butter,sugar,egg,flour,cinnamon,loaf,baking soda",
     "hour,degree", "banana"},
    {"Weeknight chickpea curry",
     "Chickpea curry in 30 minutes. Soften an onion with garlic and ginger, stir in curry paste, add a tin of "
     "tomatoes, a tin of coconut milk and two tins of chickpeas. Simmer, then wilt spinach into the curry. "
     "Serve the curry with rice and coriander.",
     "curry,chickpea,onion,garlic,ginger,tomato,coconut milk,spinach,rice,coriander,curry paste",
     "minute,tin,weeknight", "curry"},
    {"Grandma's apple crumble",
     "Peel and slice six apples, toss them with sugar and cinnamon and put them in a dish. Rub butter into flour "
     "and oats until it looks like breadcrumbs, scatter the crumble over the apples and bake until golden. "
     "Custard on the side.",
     "apple,crumble,sugar,cinnamon,butter,flour,oat,custard,breadcrumb",
     "side,dish", "crumble"},
    {"Focaccia",
     "Mix 500 g bread flour, 7 g yeast, 10 g salt and 400 ml water into a wet dough. Let the dough rise for two "
     "hours, stretch it into an oiled tin, press dimples with your fingers, drizzle olive oil, add rosemary and "
     "flaky salt. Bake the focaccia at 220 degrees for 25 minutes.",
     "focaccia,dough,flour,yeast,rosemary,olive oil,salt,bread,bread flour",
     "hour,minute,finger,degree", "focaccia"},
    {"Salmon for two",
     "Two salmon fillets, skin on. Season, sear the salmon skin side down for four minutes, turn and baste with "
     "butter, lemon and dill. Serve with new potatoes and green beans.",
     "salmon,fillet,butter,lemon,dill,potato,bean,green bean",
     "minute,side,skin", "salmon"},
    {"",
     "Gazpacho\nBlend a kilo of ripe tomatoes with a cucumber, a red pepper, a clove of garlic, stale bread, "
     "sherry vinegar and olive oil. Chill the gazpacho for a few hours and serve it cold.",
     "gazpacho,tomato,cucumber,pepper,garlic,bread,vinegar,olive oil,sherry vinegar",
     "kilo,hour,clove", "gazpacho"},
    {"Sourdough starter",
     "Day 1: mix 50 g rye flour with 50 g water in a jar. Day 2 to 7: discard half and feed the starter the same "
     "again every morning. The starter is ready when it doubles within six hours and smells of yoghurt.",
     "sourdough,starter,flour,rye,jar,yoghurt,water",
     "day,morning,half,hour", "starter"},

    // Prose notes
    {"Bird feeder",
     "Built a bird feeder from an old tea tin and a wooden spoon. Hung it in the apple tree by the kitchen window. "
     "By the afternoon two blue tits and a robin had found the seeds; the squirrel is the next problem.",
     "bird feeder,bird,tin,spoon,tree,apple tree,tit,robin,seed,squirrel,feeder",
     "afternoon,problem,window", "bird feeder"},
    {"Skye",
     "We walked up to the Old Man of Storr before breakfast. The path was muddy, the wind was strong and the "
     "pinnacles kept vanishing into cloud. Later we drove to Neist Point to watch the lighthouse at sunset.",
     "skye,old man of storr,neist point,path,wind,pinnacle,cloud,lighthouse,sunset,breakfast",
     "old man,man,point,later", "skye"},
    {"",
     "Thoughts after the pottery class: centring the clay is everything. My bowls collapse because the walls are "
     "too thin at the base. Next week: slower wheel, wetter hands, and trim the bowls when they are leather hard.",
     "pottery,clay,bowl,wheel,class,wall,base,leather",
     "week,everything,thought,hand", "pottery"},
    {"Reading notes: The Overstory",
     "A novel about trees and the people whose lives they change. The chestnut chapter is the best; the "
     "activists in the forest felt long. The idea that trees talk through fungi under the soil stays with me.",
     "tree,novel,chestnut,forest,fungus,soil,chapter,activist,overstory",
     "people,life,idea", "overstory"},
    {"Balcony garden",
     "The tomatoes on the balcony finally turned red. Basil does well in the big pot, the mint took over the "
     "small one, and the strawberries were eaten by pigeons. Next year: a net and more compost.",
     "garden,balcony,tomato,basil,pot,mint,strawberry,pigeon,net,compost",
     "year,one", "garden"},
    {"Night sky",
     "Clear skies at last. Saw Jupiter and four of its moons through the binoculars, and the Andromeda galaxy as a "
     "faint smudge. The telescope needs a better tripod; the wobble made focusing hard.",
     "sky,jupiter,moon,binoculars,galaxy,andromeda,telescope,tripod",
     "last,smudge,night", "sky"},
    {"",
     "The piano tuner came today. The middle C had drifted flat and two hammers needed new felt. He said the "
     "soundboard is fine for a piano of its age and we should keep the room less dry in winter.",
     "piano,tuner,hammer,felt,soundboard,piano tuner",
     "today,age,room,winter", "piano"},
    {"Running log",
     "Ran the river loop, 10 km in 52 minutes. Knee felt fine for the first time since the physio. Shoes are at "
     "800 km and the soles are done; order new trainers before the half marathon in April.",
     "running,river,loop,knee,physio,shoe,sole,trainer,marathon,half marathon",
     "minute,time,april", "running"},
    {"Camera",
     "Bought a used film camera at the flea market: a rangefinder with a 40 mm lens. The light meter works, the "
     "shutter sounds right. First roll will be black and white, developed at the lab on the corner.",
     "camera,film,flea market,rangefinder,lens,light meter,meter,shutter,roll,lab",
     "corner,market", "camera"},
    {"Sea swimming",
     "Water was 11 degrees this morning. Lasted eight minutes, then a flask of tea on the shingle. The cold hits "
     "the hands and feet first; neoprene gloves next time.",
     "sea,swimming,water,flask,tea,shingle,neoprene,glove",
     "degree,morning,minute,time,hand,foot", "swimming"},

    // E-mails pasted with their headers
    {"",
     "From: Program Committee <pc@devconf.example>\nTo: Mia Laine <mia@example.org>\nDate: Mon, 3 Mar 2025 09:14\n"
     "Subject: Your talk was accepted\n\nDear Mia,\n\nWe are happy to tell you that your talk on accessible data "
     "visualisation has been accepted for the conference. You have a 30 minute slot in the design track. Please "
     "send your slides and a short speaker bio to the team by 1 April.\n\nBest regards,\nThe Program Committee",
     "talk,conference,visualisation,slide,speaker,bio,design track,accessibility",
     "subject,date,mon,mia,minute,program,committee,team,regards", "talk"},
    {"",
     "FROM: Riverside Dental\nTO: jonas.berg@example.net\nSUBJECT: Reminder: dentist appointment\nDATE: Tue, 11 Feb\n\n"
     "Hello Jonas, this is a reminder of your appointment with the dentist on Thursday at 10:30 for a check-up and "
     "cleaning. Please arrive ten minutes early and bring your insurance card.",
     "dentist,appointment,check-up,cleaning,insurance,insurance card,reminder",
     "subject,date,tue,berg,thursday,minute,card", "dentist"},
    {"",
     "subject: Invoice for the kitchen renovation\nfrom: Tom Hale <tom@halebuild.example>\nto: me\n\n"
     "Hi, attached is the invoice for the kitchen: new worktops, the sink, tiling and labour. VAT is included. "
     "Payment within 30 days to the account below.\n\nThanks,\nTom",
     "invoice,kitchen,renovation,worktop,sink,tiling,labour,payment",
     "subject,hale,tom,day,vat,account,thanks", "invoice"},
    {"",
     "From: Ana Souza\nTo: Book club\nSubject: Next month's book\n\nHi all, for the next meeting we are reading "
     "\"Piranesi\". It is short, so no excuses. We meet at the library café as usual; bring snacks if you can.",
     "book,book club,piranesi,library,café,meeting,snack,club",
     "subject,souza,month,excuse,all", "book"},
    {"",
     "Subject: Flight change LX 1820\nFrom: noreply@airline.example\nDate: 14.05.2025\n\nYour flight to Lisbon has "
     "been moved. New departure: 07:40 from Zurich, arrival 09:25. Your seat and baggage allowance stay the same. "
     "You can change your flight free of charge in the app.",
     "flight,lisbon,zurich,departure,arrival,seat,baggage,baggage allowance",
     "subject,date,charge,app,change", "flight"},
    {"",
     "From: Lena Fischer\nTo: Design team\nCc: Marco Ricci\nSubject: Logo feedback\n\nThanks for the three logo "
     "options. The second one works best at small sizes; the serif wordmark feels dated. Could we try the icon in "
     "the brand green and send a new version by Friday?",
     "logo,feedback,wordmark,icon,brand,serif,design",
     "subject,fischer,ricci,friday,version,option,size,team,thanks", "logo"},
    {"",
     "Subject: Landlord – boiler repair\nFrom: P. Novak\nTo: tenants\n\nDear tenants, the boiler will be repaired "
     "on Wednesday morning, so there will be no hot water between 8 and 12. The engineer needs access to the "
     "basement. Sorry for the trouble.",
     "boiler,repair,landlord,hot water,engineer,basement,tenant,water",
     "subject,novak,wednesday,morning,trouble,access", "boiler"},
    {"",
     "Date: Fri, 20 Jun 2025\nFrom: Coach Ruiz\nTo: Parents\nSubject: Football tournament on Saturday\n\nThe "
     "under-10s play in the football tournament at Hill Park. Kick-off is at 9. Kids need shin pads, water bottles "
     "and their kit; parents please bring folding chairs and sunscreen.",
     "football,tournament,hill park,kick-off,shin pad,bottle,kit,sunscreen,chair,water bottle",
     "subject,date,fri,ruiz,saturday,parent,kid", "tournament"},

    // To-do lists
    {"Move to the new flat",
     "- book the removal van\n- tell the bank and the dentist the new address\n- pack books into boxes\n"
     "- defrost the freezer\n- take meter readings\n- hand back the keys",
     "flat,move,van,removal,box,book,freezer,meter,key,address",
     "thing,item,need,reading", "flat"},
    {"Before the trip",
     "[ ] renew passport\n[ ] travel insurance\n[ ] adapter plugs\n[x] book the hostel in Porto\n[ ] tell the "
     "neighbours to water the plants",
     "trip,passport,travel insurance,insurance,adapter,plug,hostel,porto,plant",
     "neighbour,thing", "trip"},
    {"Garden jobs",
     "1. prune the roses\n2. mow the lawn\n3. clean the greenhouse glass\n4. sow carrots and beetroot\n"
     "5. mulch the raspberries",
     "garden,rose,lawn,greenhouse,glass,carrot,beetroot,raspberry,mulch",
     "job", "garden"},
    {"Weekend",
     "Saturday: repair the bike puncture, buy a new chain, farmers market for eggs and bread.\nSunday: clean the "
     "oven, call Grandma, iron shirts for the week.",
     "bike,puncture,chain,farmers market,egg,bread,oven,shirt,market",
     "saturday,sunday,week,weekend,grandma", ""},
    {"Birthday party",
     "- order the cake (chocolate, 12 candles)\n- balloons and bunting\n- invitations to the class\n"
     "- pizza for 15 children\n- party bags\n- rent a bouncy castle",
     "birthday,party,cake,chocolate,candle,balloon,bunting,invitation,pizza,castle,bouncy castle",
     "child,class,bag", "party"},
    {"",
     "Groceries\n- oat milk\n- bananas\n- spinach\n- tofu\n- rice noodles\n- coffee beans\n- dish soap",
     "grocery,oat milk,banana,spinach,tofu,noodle,rice noodle,coffee,coffee bean,soap,dish soap",
     "item,thing", "grocery"},
    {"Car",
     "* MOT due next month\n* new wiper blades\n* tyre pressure before the motorway trip\n* vacuum the seats\n"
     "* the dent in the rear door: get a quote",
     "car,mot,wiper,blade,tyre,tyre pressure,motorway,seat,dent,door,vacuum",
     "month,quote,pressure", "car"},
    {"Apartment viewing checklist",
     "- water pressure in the shower\n- damp or mould in the bathroom\n- noise from the street\n- bike storage\n"
     "- heating costs\n- internet speed",
     "apartment,viewing,shower,mould,bathroom,noise,street,storage,heating,internet",
     "cost,speed", "apartment"},
    {"Study plan",
     "Week 1: linear algebra, vectors and matrices. Week 2: probability and statistics. Week 3: calculus "
     "refresher. Do the exercises from each chapter and one past exam paper on Fridays.",
     "algebra,linear algebra,vector,matrix,probability,statistics,calculus,exercise,chapter,exam",
     "week,friday,paper", "study"},

    // Meeting notes
    {"Hiring meeting",
     "Candidates for the backend role: Priya (strong on databases, good on communication), Tom (great culture "
     "fit, weaker on system design). Team needs: someone who can own the database migration. Decision: second "
     "interview for Priya; reference check for Tom. The hiring panel meets again next week.",
     "hiring,candidate,interview,backend,database,migration,role,system design",
     "needs,culture,communication,week,decision,team,someone", "hiring"},
    {"Q3 planning",
     "Attendees: Sara, Ken, Luis. Roadmap for the third quarter: ship the offline mode, rework onboarding, cut "
     "the release cycle to two weeks. Risks: the sync engine and the budget for contractors. Actions: Ken drafts "
     "the roadmap, Luis costs the contractors.",
     "planning,roadmap,quarter,offline mode,onboarding,release,sync,budget,contractor,sync engine",
     "attendee,action,week,risk", "planning"},
    {"Retro",
     "What went well: the demo, pairing on the payment bug. What went badly: flaky tests, long code reviews, "
     "unclear tickets. Try next sprint: review limit of 300 lines, a rotating test owner.",
     "retro,demo,pairing,payment,bug,test,code review,review,ticket,sprint",
     "line,limit,owner", "retro"},
    {"Parents' evening",
     "Spoke with Ms Okafor. Reading is strong, maths is fine, handwriting needs practice. She suggested a library "
     "card and 20 minutes of reading aloud every night. School trip to the science museum in May.",
     "reading,maths,handwriting,library,library card,school,trip,science museum,museum",
     "evening,minute,night,may,practice,card", "reading"},
    {"Board meeting minutes",
     "The board approved the annual accounts and the new auditor. The treasurer reported a surplus from the "
     "summer festival. The chair asked for proposals for the playground renovation by the next meeting.",
     "board,meeting,account,auditor,treasurer,surplus,festival,playground,renovation,proposal",
     "chair,summer,minute", "board"},
    {"Kitchen redesign call",
     "Call with the designer about the kitchen. Island stays, the hob moves to the window wall, tall larder "
     "cupboard next to the fridge. She will send three worktop samples; oak or terrazzo.",
     "kitchen,designer,island,hob,larder,cupboard,fridge,worktop,sample,oak,terrazzo",
     "call,window,wall", "kitchen"},

    // Travel plans
    {"Lisbon weekend",
     "Friday: arrive late, tram 28 through Alfama. Saturday: Belém tower and pastéis at the bakery, sunset at "
     "the Miradouro da Senhora do Monte. Sunday: LX Factory market, then the train to Cascais for the beach.",
     "lisbon,tram,alfama,tower,bakery,sunset,market,train,cascais,beach,belém",
     "friday,saturday,sunday,weekend,late", "lisbon"},
    {"Camping in the Lake District",
     "Pitch at the campsite by Wast Water. Bring the two-person tent, the gas stove and midge spray. Day hike up "
     "Scafell Pike if the weather holds; otherwise the lakeside path to the inn.",
     "camping,lake district,campsite,wast water,tent,stove,midge,hike,scafell pike,path,inn,weather",
     "day,person,spray", "camping"},
    {"Kyoto itinerary",
     "Day one: Fushimi Inari at dawn before the crowds, then Tofuku-ji. Day two: the bamboo grove in Arashiyama "
     "and a boat on the river. Day three: Nishiki market for lunch and a tea ceremony in Gion.",
     "kyoto,fushimi inari,bamboo,grove,arashiyama,boat,river,nishiki market,market,tea ceremony,gion,itinerary",
     "day,dawn,crowd,lunch", "kyoto"},
    {"Highlands road trip",
     "Drive from Inverness along Loch Ness, stop at Urquhart Castle, then west to Eilean Donan for the afternoon. "
     "Night in a bothy near Glen Coe. Fill the tank in Fort William; petrol stations are rare.",
     "highlands,road trip,inverness,loch ness,urquhart castle,eilean donan,bothy,glen coe,fort william,petrol,castle",
     "afternoon,night,tank,station", "highlands"},
    {"Train to Vienna",
     "Night train from Zurich at 21:40, sleeper cabin booked. Bring earplugs, a book and breakfast vouchers. "
     "In Vienna: the Albertina, a coffee house, the Naschmarkt.",
     "vienna,train,night train,zurich,sleeper,cabin,earplug,book,voucher,albertina,coffee house,naschmarkt",
     "night,breakfast", "vienna"},
    {"Iceland ring road",
     "Ten days on the ring road. Rent a 4x4, stay in guesthouses, book the glacier walk at Skaftafell early. "
     "Waterfalls: Seljalandsfoss, Skógafoss, Dettifoss. Hot pot at Mývatn.",
     "iceland,ring road,guesthouse,glacier,skaftafell,waterfall,mývatn,hot pot",
     "day,walk", "iceland"},
    {"Ski trip",
     "Chalet in Morzine for six. Lift passes online before Friday, skis and boots from the rental shop in the "
     "village, lessons for the kids on Monday and Tuesday mornings.",
     "ski,trip,chalet,morzine,lift pass,ski,boot,rental,shop,village,lesson",
     "friday,monday,tuesday,morning,kid", "ski"},

    // Screenshots of text (read by the recogniser)
    {"Screenshot",
     "Herb garden plan\nBasil and parsley by the kitchen door.\nRosemary and thyme in the sunny bed.\n"
     "Mint in a pot so it cannot spread.",
     "herb,garden,basil,parsley,rosemary,thyme,bed,mint,pot,herb garden,kitchen",
     "plan,door", "herb"},
    {"Screenshot",
     "Museum opening hours\nThe gallery is open from Tuesday to Sunday.\nTickets for the exhibition are sold at "
     "the desk.\nThe cafe closes an hour before the museum.",
     "museum,gallery,ticket,exhibition,desk,cafe",
     "hour,tuesday,sunday", "museum"},
    {"Screenshot",
     "Bike repair notes\nPatch the tube and check the tyre for glass.\nOil the chain and adjust the brakes.\n"
     "Replace the worn brake pads.",
     "bike,repair,tube,tyre,glass,chain,brake,pad,brake pad,patch",
     "note", "bike"},
};

// Texts kept apart while the rule was written: their numbers show how it
// does on texts it was not shaped on.
inline constexpr TextTagCase kUnseenTextTagCases[] = {
    {"Plum jam",
     "Halve and stone two kilos of plums, cover with sugar overnight. Boil the plums with lemon juice until the "
     "jam sets on a cold plate, then pour into sterilised jars and seal.",
     "plum,jam,sugar,lemon,lemon juice,jar,plate",
     "kilo,overnight", "jam"},
    {"",
     "Shakshuka\nSoften peppers and onion in olive oil, add cumin, paprika and two tins of tomatoes. Make hollows "
     "and crack in four eggs, cover until the whites set. Crumble feta over the shakshuka and eat with flatbread.",
     "shakshuka,pepper,onion,olive oil,cumin,paprika,tomato,egg,feta,flatbread",
     "tin,hollow,white", "shakshuka"},
    {"Beekeeping course",
     "Second session: we opened the hive, found the queen and saw capped brood. The smoker calms the bees; move "
     "slowly, never stand in front of the entrance. Honey harvest is in late summer.",
     "beekeeping,hive,queen,brood,smoker,bee,honey,harvest,course",
     "session,summer,front,entrance", "beekeeping"},
    {"",
     "From: Harbour Yoga\nTo: members\nSubject: New yoga timetable\nDate: Wed, 2 Apr\n\nFrom May the morning "
     "yoga class moves to 7:00 and we add a restorative class on Thursday evenings. Mats and blocks are provided; "
     "bring a towel.",
     "yoga,timetable,class,mat,block,towel",
     "subject,date,wed,may,morning,thursday,evening,member", "yoga"},
    {"",
     "Subject: Re: quote for the fence\nFrom: Greenwood Fencing\nTo: Ruth\n\nHello Ruth, for 18 metres of "
     "closeboard fence with concrete posts and gravel boards the quote is below. We can start in three weeks "
     "if the old panels are cleared.",
     "fence,quote,closeboard,post,concrete,gravel board,panel,fencing",
     "subject,ruth,metre,week,greenwood", "fence"},
    {"Packing list",
     "- sleeping bag\n- head torch\n- rain jacket\n- water filter\n- first aid kit\n- map and compass",
     "packing,sleeping bag,torch,head torch,jacket,rain jacket,filter,water filter,first aid kit,map,compass",
     "list,thing", "packing"},
    {"Sprint review",
     "Shipped: dark mode, the export to PDF, faster search. Not shipped: the calendar sync, blocked on the API "
     "limits. Customers asked for keyboard shortcuts in the editor.",
     "sprint,review,dark mode,export,search,calendar,sync,api,customer,keyboard shortcut,shortcut,editor",
     "limit", "sprint"},
    {"Porto in three days",
     "Walk across the Dom Luís I Bridge at dusk, port tasting in Vila Nova de Gaia, a francesinha for lunch, the "
     "tiles of São Bento station and the bookshop Livraria Lello early before the queue.",
     "porto,bridge,port,tasting,francesinha,tile,station,bookshop,livraria lello",
     "day,dusk,lunch,queue", "porto"},
    {"Pond",
     "Dug the wildlife pond at the bottom of the garden: a liner, sand underneath, a gravel beach at one end so "
     "hedgehogs can climb out. Frogspawn appeared within a month.",
     "pond,wildlife,garden,liner,sand,gravel,beach,hedgehog,frogspawn",
     "bottom,end,month", "pond"},
    {"Screenshot",
     "Library renewal\nYour books are due back on Friday.\nRenew the loan online with your card number.\n"
     "Late returns cost a small fine.",
     "library,renewal,book,loan,fine",
     "friday,number,card,return", "library"},
    {"Choir rehearsal",
     "Tenors and basses at seven, full choir at eight. Learn the second verse of the anthem by heart; the "
     "concert in the cathedral is in three weeks. Bring the black folder.",
     "choir,rehearsal,tenor,bass,verse,anthem,concert,cathedral,folder",
     "week,heart,seven,eight", "choir"},
    {"",
     "Volunteer day at the food bank\nSort donations by date, stack tins on the shelves, pack the parcels for "
     "Thursday. Sign in at the front desk and wear closed shoes.",
     "volunteer,food bank,donation,tin,shelf,parcel,desk,shoe",
     "day,date,thursday", "food bank"},
};

// Texts written after the rule, judged once.
inline constexpr TextTagCase kLaterTextTagCases[] = {
    {"Tomato chutney",
     "Chop a kilo of green tomatoes and two apples, add onions, brown sugar, cider vinegar, mustard seeds and a "
     "little chilli. Simmer the chutney for two hours until thick, then spoon it into warm jars.",
     "chutney,tomato,green tomato,apple,onion,brown sugar,sugar,vinegar,cider vinegar,mustard,seed,chilli,jar",
     "kilo,hour,little", "chutney"},
    {"",
     "Miso ramen\nSimmer a stock of kombu and dried shiitake, whisk in white miso. Cook the noodles, top each bowl "
     "with a soft egg, spring onions, corn and sesame. The ramen broth keeps for three days.",
     "ramen,miso,stock,kombu,shiitake,noodle,bowl,egg,spring onion,onion,corn,sesame,broth",
     "day,top", "ramen"},
    {"Attic insulation",
     "The surveyor found that the loft insulation is only 100 mm thick. Topping it up to 270 mm with mineral wool "
     "should cut the heating bill. Board a walkway first so the water tank can still be reached.",
     "insulation,attic,loft,surveyor,mineral wool,wool,heating,bill,walkway,tank,water tank",
     "first", "insulation"},
    {"",
     "From: City Library <noreply@library.example>\nTo: Sam Ortiz\nSubject: Your reservation is ready\n"
     "Date: Thu, 9 Oct\n\nThe book you reserved is waiting at the front desk. Please collect it within seven days; "
     "bring your library card.\n\nKind regards,\nCity Library",
     "reservation,book,desk,library,library card,front desk",
     "subject,date,thu,ortiz,day,card,regards", "reservation"},
    {"",
     "Subject: Choir concert tickets\nFrom: Ines\nTo: family\n\nTickets for the winter concert are on sale: the "
     "choir sings carols and a new cantata in the town hall. Children go free; mulled wine in the interval.",
     "concert,ticket,choir,carol,cantata,town hall,hall,mulled wine,wine,interval",
     "subject,ines,family,child,winter,sale", "concert"},
    {"Decorating the hallway",
     "- sand the skirting boards\n- fill the cracks with filler\n- two coats of paint on the walls\n"
     "- new coat hooks\n- a runner for the stairs",
     "hallway,skirting board,crack,filler,paint,wall,coat,hook,runner,stair,decorating",
     "two", "hallway"},
    {"Design review",
     "Reviewed the new checkout flow with the product team. The address form is too long; merge the two steps. "
     "Accessibility: the error messages need contrast and a clear link back to the field. Prototype by next sprint.",
     "checkout,flow,address,form,accessibility,error message,contrast,prototype,sprint,design,review",
     "team,step,need,link", "design"},
    {"Dolomites hut to hut",
     "Five days from Rifugio Lagazuoi to Rifugio Averau along the Alta Via 1. Book the huts in January. Bring a "
     "via ferrata set and a helmet for the ladders, and cash, since the huts take no cards.",
     "dolomites,hut,rifugio lagazuoi,rifugio averau,alta via,via ferrata,helmet,ladder,cash",
     "day,january,card,set", "hut"},
    {"Screenshot",
     "Swimming pool timetable\nLane swimming every weekday from seven.\nThe sauna opens after the family "
     "session.\nBring a padlock for the lockers.",
     "swimming,pool,timetable,lane,sauna,padlock,locker,swimming pool",
     "weekday,session,family,seven", "swimming"},
    {"Allotment",
     "Lifted the last potatoes and the onions. The leeks and the kale stay in over winter. Manure on the empty beds, "
     "then cover them with cardboard until spring. The shed roof needs new felt.",
     "allotment,potato,onion,leek,kale,manure,bed,cardboard,shed,roof,felt",
     "winter,spring,last,need", "allotment"},
};

} // namespace kovi::test
